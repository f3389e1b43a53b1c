// The JSON that `vlist build` reads: the first byte picks the list kind, the
// rest is the text. What it accepts must print as JSON that reads back to
// the same list, and a list that format version 1 writes must read back
// equal.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/vlist/VersionListJson.h"
#include "framework/core/KorvaneException.h"
#include "framework/version_lists/BuiltinVersionListSerializer.h"
#include "framework/version_lists/ResourceMode.h"

using namespace Korvane::Resource;

namespace {

template <class List, class Serializer>
std::vector<uint8_t> Write(const List& list, Serializer& serializer) {
    Engine::IO::MemoryStream stream;
    if (!serializer.Serialize(stream, list, 1)) return {};
    return stream.ToArray();
}

// The file reads back, and what it reads back writes the same file (the
// format may normalise, say an empty variant to none, but only once).
template <class List, class Serializer>
void RoundTripVersion1(const List& list, Serializer& serializer) {
    std::vector<uint8_t> first;
    try {
        first = Write(list, serializer);
    } catch (const Korvane::KorvaneException&) {
        return;  // a name too long for the format, an index out of range
    }
    if (first.empty()) return;
    Engine::IO::MemoryStream written(first);
    if (Write(serializer.Deserialize(written), serializer) != first) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto kind = static_cast<Vlist::ListKind>(data[0] % 4);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    Vlist::ParsedList parsed;
    try {
        parsed = Vlist::ParseJson(text, kind);
    } catch (const Vlist::JsonError&) {
        return 0;
    } catch (const Korvane::KorvaneException&) {
        return 0;
    }
    const std::string printed = Vlist::ListJson(parsed.list);
    if (Vlist::ListJson(Vlist::ParseJson(printed, kind).list) != printed) std::abort();

    try {
        Vlist::CheckWritable(parsed.list, 1);
    } catch (const Vlist::JsonError&) {
        return 0;
    }
    static AllVersionListSerializers serializers;
    BuiltinVersionListSerializer::UseFixedFileKey(Vlist::FileKey{1, 2, 3, 4});
    std::visit(
        [&](const auto& list) {
            using List = std::decay_t<decltype(list)>;
            if constexpr (std::is_same_v<List, PackageVersionList>) {
                RoundTripVersion1(list, serializers.Package);
            } else if constexpr (std::is_same_v<List, UpdatableVersionList>) {
                RoundTripVersion1(list, serializers.Updatable);
            } else {
                if (kind == Vlist::ListKind::ReadOnly) {
                    RoundTripVersion1(list, serializers.ReadOnly);
                } else {
                    RoundTripVersion1(list, serializers.ReadWrite);
                }
            }
        },
        parsed.list);
    return 0;
}

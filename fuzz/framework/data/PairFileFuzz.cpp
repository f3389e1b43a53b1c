// Config and dictionary files: the first byte picks the form (even: text,
// odd: binary) and the rest is the file. Entries are typed like config values,
// and the file read whole into a table must give what adding its entries one
// by one gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "framework/data/ConfigValue.h"
#include "framework/data/PairFile.h"
#include "framework/data/StringMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvane;
    if (size == 0) return 0;
    static const PairFile::Texts texts{"{0}", "{0}", "{0}", "{0}"};
    std::any file = data[0] % 2 == 0
                        ? std::any(std::string(reinterpret_cast<const char*>(data) + 1, size - 1))
                        : std::any(std::vector<uint8_t>(data + 1, data + size));
    size_t entries = 0;
    static_cast<void>(PairFile::Parse(file, texts, [&](std::string_view name, std::string_view value) {
        // All readings at once must be each reading on its own.
        using namespace Config::ConfigValue;
        const Readings readings = Read(value);
        const float single = ToSingle(value);
        if (readings.boolean != ToBoolean(value) || readings.integer != ToInt32(value) ||
            std::memcmp(&readings.single, &single, sizeof single) != 0)
            std::abort();
        return !name.empty() && ++entries < 1000;
    }));

    const auto keep = [](std::string_view stored) { return stored; };
    StringMap<std::string_view> one, whole;
    const bool oneOk = PairFile::Parse(file, texts, [&](std::string_view name, std::string_view value) {
        return one.TryEmplaceWith(name, value, keep);
    });
    PairFile::Batch<PairFile::Pair> batch;
    const bool wholeOk = PairFile::ParseAll(file, texts, batch, [&](std::span<const PairFile::Pair> pairs) {
        return whole.TryEmplaceAll(
            pairs, [](const PairFile::Pair&) { return true; }, [](const PairFile::Pair& p) { return p.name; },
            [](const PairFile::Pair& p) { return p.value; },
            [](const PairFile::Pair&, std::string_view stored) { return stored; });
    });
    if (oneOk != wholeOk || one.size() != whole.size()) std::abort();
    for (const PairFile::Pair& pair : batch.entries) {
        const std::string_view *a = one.Find(pair.name), *b = whole.Find(pair.name);
        if ((a == nullptr) != (b == nullptr) || (a && *a != *b)) std::abort();
    }
    return 0;
}

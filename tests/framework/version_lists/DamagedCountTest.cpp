// What a damaged count in a version list asks of memory before the read
// fails.
#include <gtest/gtest.h>

#include <functional>

#include "framework/version_lists/BuiltinVersionListSerializer.h"
#include "tests/framework/version_lists/TestSupport.h"
#include "tests/support/AllocationWatch.h"

using namespace Korvane::Resource;
using namespace VersionListsTest;
using Builtin = BuiltinVersionListSerializer;

namespace {

Bytes Number(uint32_t value) {
    Bytes bytes;
    for (; value >= 0x80; value >>= 7) bytes.push_back(static_cast<uint8_t>(value | 0x80));
    bytes.push_back(static_cast<uint8_t>(value));
    return bytes;
}

// Zero bytes to 64 KiB: a missing text where the first entry's name is due.
Bytes Padded(Bytes head) {
    head.resize(64 * 1024, 0);
    return head;
}

template <class Read>
std::function<void(Engine::IO::BinaryReader&)> Discard(Read read) {
    return [read](Engine::IO::BinaryReader& reader) { static_cast<void>(read(reader)); };
}

// Each count fits what the rest of the file could hold at the entry's
// smallest size, but not at the size of the record built for it.
TEST(VersionListDamagedCounts, ReserveNoMoreThanTheRemainingBytes) {
    const Bytes key = {1, 2, 3, 4};
    const std::string end = "Unable to read beyond the end of the stream.";
    const struct {
        const char* what;
        std::function<void(Engine::IO::BinaryReader&)> read;
        Bytes body;
        std::string failure;
    } cases[] = {
        {"format 1 assets", Discard(Builtin::DeserializePackageVersionListCallback_V1),
         Padded(Concat({key, {0, 0}, Number(30'000)})), "Name is invalid."},
        {"format 1 resources", Discard(Builtin::DeserializeUpdatableVersionListCallback_V1),
         Padded(Concat({key, {0, 0, 0}, Number(4'000)})), "Name is invalid."},
        {"format 1 local resources", Discard(Builtin::DeserializeLocalVersionListCallback_V1),
         Padded(Concat({key, Number(7'000)})), "Name is invalid."},
        {"format 0 assets, groups cut short", Discard(Builtin::DeserializeUpdatableVersionListCallback_V0),
         Padded(Concat({key, {0}, Int32(0), Int32(60'000), Int32(0), Int32(100'000)})), end},
        {"format 0 resources", Discard(Builtin::DeserializePackageVersionListCallback_V0),
         Padded(Concat({key, {0}, Int32(0), Int32(0), Int32(3'000)})), "Name is invalid."},
        {"format 0 local resources", Discard(Builtin::DeserializeLocalVersionListCallback_V0),
         Padded(Concat({key, Int32(5'000)})), "Name is invalid."},
    };
    for (const auto& c : cases) {
        std::string failure = "<none>";
        const size_t largest = TestSupport::LargestAllocation([&] {
            try {
                Engine::IO::MemoryStream stream{std::span<const uint8_t>(c.body)};
                Engine::IO::BinaryReader reader(stream);
                c.read(reader);
            } catch (const std::exception& e) {
                failure = e.what();
            }
        });
        EXPECT_EQ(c.failure, failure) << c.what;
        EXPECT_LE(largest, c.body.size()) << c.what;
    }
}

}  // namespace

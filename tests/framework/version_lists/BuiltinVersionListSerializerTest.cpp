/*
 * Checks both formats of the builtin version list serializer, byte by byte as well as by round
 * trip. Lists are built in memory, written through a format callback into a byte buffer, then
 * either compared with hand-built bytes or read back by the matching callback and compared with
 * the source. Damaged bodies are put together from the same small pieces to see how a read fails.
 * The fixture sets a static fixed key before each test and clears it afterwards, because the
 * hand-built bytes depend on the key that masks the texts.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "framework/version_lists/BuiltinVersionListSerializer.h"
#include "tests/framework/version_lists/TestSupport.h"

using namespace Korvane::Resource;
using namespace Engine::IO;
using namespace VersionListsTest;
using Builtin = BuiltinVersionListSerializer;

namespace {

using PAsset = PackageVersionList::Asset;
using PResource = PackageVersionList::Resource;
using PGroup = PackageVersionList::ResourceGroup;
using UAsset = UpdatableVersionList::Asset;
using UResource = UpdatableVersionList::Resource;
using UGroup = UpdatableVersionList::ResourceGroup;

// Stands in the first four bytes of a body and is XORed over texts such as resource and group
// names: a leading 'r' is stored as 0x72 ^ 0x5A = 0x28. The four bytes differ, so a mask applied
// at the wrong offset shows up.
constexpr std::array<uint8_t, 4> FixedKey{0x5A, 0xC3, 0x01, 0x80};

// Moves the values into a shared constant vector. Callers pass nullptr instead where a record
// should have no array at all.
IntArray Ints(std::vector<int32_t> values) {
    return std::make_shared<const std::vector<int32_t>>(std::move(values));
}
// T has to be named when the items come as a braced list, as in Array<PAsset>({...}); it is
// deduced from a finished vector, as in Array(assets).
template <class T>
SharedArray<T> Array(std::vector<T> items) {
    return std::make_shared<const std::vector<T>>(std::move(items));
}

template <class List, class Writer>
Bytes BodyOf(Writer writer, const List& list) {
    // The writer's result is checked here, so a refused list fails the test at once. Calls that
    // are meant to throw or to return false use Written directly.
    return Written([&](BinaryWriter& w) { EXPECT_TRUE(writer(w, list)); });
}

template <class Reader>
auto ReadBody(Reader reader, const Bytes& body) {
    // Stream and reader end with this call, and the body soon after when it is a temporary from
    // BodyOf. The list returned must therefore not depend on any of them.
    MemoryStream stream{std::span<const uint8_t>(body)};
    BinaryReader r(stream);
    return reader(r);
}

// Returns the value found under the key, or nothing when the callback reports no match. A read
// past the end is not caught and reaches the caller as an exception.
std::optional<int32_t> SingleValue(bool version1, const Bytes& body, std::string_view key) {
    MemoryStream stream{std::span<const uint8_t>(body)};
    BinaryReader reader(stream);
    std::any value;
    const bool found = version1 ? Builtin::TryGetValueUpdatableVersionListCallback_V1(reader, key, value)
                                : Builtin::TryGetValueUpdatableVersionListCallback_V0(reader, key, value);
    // A key that is not found must also leave the value untouched.
    if (!found) {
        EXPECT_FALSE(value.has_value());
        return std::nullopt;
    }
    // any_cast demands exactly int32_t; a value stored as another integer type would throw instead
    // of being converted.
    return std::any_cast<int32_t>(value);
}

Bytes Key() {
    return Bytes(FixedKey.begin(), FixedKey.end());
}

// A list with every field in use, for round trips.
UpdatableVersionList FullUpdatableList() {
    // Mixes present and missing variants, arrays and dependencies with a negative hash. Both
    // extensions are given, because format 1 reads a missing one back as "dat" and the list would
    // then no longer equal its source.
    return UpdatableVersionList(
        "1.2.3", 300,
        Array<UAsset>({UAsset("Assets/UI/Main.prefab", Ints({1, 2})), UAsset("Assets/UI/Atlas.png", nullptr),
                       UAsset("Assets/Shared/Font.ttf", Ints({1}))}),
        Array<UResource>({UResource("ui/main", "hd", "dat", 4, 1'000'000, -123, 800, 456, Ints({0, 1})),
                          UResource("shared", std::nullopt, "bundle", 0, 5, 6, 7, 8, Ints({2}))}),
        Array<UGroup>({UGroup("all", Ints({0, 1})), UGroup("base", nullptr)}));
}

class BuiltinSerializer : public ::testing::Test {
protected:
    // The key is a static setting of the serializer, not part of one object, so it has to be in
    // place before the first write.
    void SetUp() override { Builtin::UseFixedFileKey(FixedKey); }
    // Without this the fixed key would stay in force for later tests in the same process.
    void TearDown() override { Builtin::UseFixedFileKey(std::nullopt); }
};

}  // namespace

// ---- format version 0 ------------------------------------------------------

TEST_F(BuiltinSerializer, Version0EmptyPackageList) {
    // A missing game version and three missing arrays give the shortest valid body: four key
    // bytes, one zero for the text, then the internal version and the three counts as four bytes
    // each, 21 bytes in all.
    const PackageVersionList list(std::nullopt, 9, nullptr, nullptr, nullptr);
    const Bytes body = BodyOf(Builtin::SerializePackageVersionListCallback_V0, list);
    EXPECT_EQ(Concat({Key(), {0}, Int32(9), Int32(0), Int32(0), Int32(0)}), body);
    const auto read = ReadBody(Builtin::DeserializePackageVersionListCallback_V0, body);
    EXPECT_TRUE(read.IsValid());
    EXPECT_EQ(list, read);
    // Missing arrays come back as the list type's own empty array, so callers can use the result
    // without a null check.
    EXPECT_EQ(PackageVersionList::EmptyAssetArray(), read.GetAssets());
}

// Format 0 stores asset names inside the resources instead of a table of assets. The reader
// collects those names, sorts them and works out new indexes, so positions may change while the
// links between names must hold.
TEST_F(BuiltinSerializer, Version0RebuildsAssetIndexesByName) {
    // One resource listing b then a, b depending on a; c is in no resource.
    const PackageVersionList list(
        "1.0", 1, Array<PAsset>({PAsset("b", Ints({1})), PAsset("a", nullptr), PAsset("b2", Ints({2}))}),
        Array<PResource>({PResource("res", "v", "bundle", 1, 10, 0x01020304, Ints({0, 1}))}), nullptr);
    const Bytes body = BodyOf(Builtin::SerializePackageVersionListCallback_V0, list);
    const auto read = ReadBody(Builtin::DeserializePackageVersionListCallback_V0, body);
    // Sorting turns b, a into a, b. The dependency of b on a was index 1 and becomes 0, and the
    // resource's entries {0, 1} become {1, 0}: still b first, then a.
    const auto& assets = *read.GetAssets();
    ASSERT_EQ(3u, assets.size());  // the count written includes the unlisted asset
    EXPECT_EQ(PAsset("a", nullptr), assets[0]);
    EXPECT_EQ(PAsset("b", Ints({0})), assets[1]);
    EXPECT_EQ(PAsset(), assets[2]);  // a slot no resource filled
    const auto& resource = read.GetResources()->at(0);
    EXPECT_EQ((std::vector<int32_t>{1, 0}), resource.GetAssetIndexes());
    EXPECT_EQ(std::nullopt, resource.Extension());  // not stored in this version
    EXPECT_EQ("v", resource.Variant());
}

TEST_F(BuiltinSerializer, Version0SortsAndSearchesOrdinally) {
    // Case and punctuation order differently in linguistic and ordinal order;
    // every dependency must still resolve.
    const std::vector<std::string> names = {"b", "B", "_x", "a-b", "ab", "A", "é", "Z"};
    // Each name depends on the next one and the last on the first, so every name is looked up once
    // as a dependency and once as an entry of the resource.
    std::vector<PAsset> assets;
    std::vector<int32_t> all;
    for (size_t i = 0; i < names.size(); ++i) {
        assets.emplace_back(names[i], Ints({static_cast<int32_t>((i + 1) % names.size())}));
        all.push_back(static_cast<int32_t>(i));
    }
    const PackageVersionList list(
        "1", 1, Array(assets),
        Array<PResource>({PResource("r", std::nullopt, std::nullopt, 0, 0, 7, Ints(all))}), nullptr);
    const auto read = ReadBody(Builtin::DeserializePackageVersionListCallback_V0,
                               BodyOf(Builtin::SerializePackageVersionListCallback_V0, list));
    const auto& readAssets = *read.GetAssets();
    ASSERT_EQ(names.size(), readAssets.size());
    // std::string compares bytes as unsigned values, which gives the order A, B, Z, _x, a-b, ab,
    // b, é. The strict comparison also shows that no name was lost or doubled.
    for (size_t k = 1; k < readAssets.size(); ++k)
        EXPECT_LT(*readAssets[k - 1].Name(), *readAssets[k].Name());
    for (size_t i = 0; i < names.size(); ++i) {
        // The resource keeps its entries in the order written, so entry i gives the new position
        // of names[i]. The checks for negative values come before each use as an index, since a
        // failed lookup must not reach the vector.
        const int32_t self = read.GetResources()->at(0).GetAssetIndexes().at(i);
        ASSERT_GE(self, 0) << names[i];
        EXPECT_EQ(names[i], readAssets[self].Name());
        const int32_t dependency = readAssets[self].GetDependencyAssetIndexes().at(0);
        ASSERT_GE(dependency, 0) << names[i];
        EXPECT_EQ(names[(i + 1) % names.size()], readAssets[dependency].Name());
    }
}

TEST_F(BuiltinSerializer, Version0FindsRepeatedNamesByBisection) {
    // Sorted: a (first), a (second), b. The search for "a" stops at the middle.
    const PackageVersionList list(
        "1", 1, Array<PAsset>({PAsset("a", Ints({2})), PAsset("a", nullptr), PAsset("b", nullptr)}),
        Array<PResource>({PResource("r", std::nullopt, std::nullopt, 0, 0, 7, Ints({0, 1, 2}))}), nullptr);
    const auto read = ReadBody(Builtin::DeserializePackageVersionListCallback_V0,
                               BodyOf(Builtin::SerializePackageVersionListCallback_V0, list));
    // With three sorted entries the first probe is index 1, which already matches "a", so both
    // entries named "a" resolve to 1. Searching for "b" moves right and ends at 2.
    EXPECT_EQ((std::vector<int32_t>{1, 1, 2}), read.GetResources()->at(0).GetAssetIndexes());
    // The sort left the "a" with the dependency in front, and its link to "b" still points to 2.
    EXPECT_EQ((std::vector<int32_t>{2}), read.GetAssets()->at(0).GetDependencyAssetIndexes());
}

TEST_F(BuiltinSerializer, Version0KeepsTheFormatsLimits) {
    const UpdatableVersionList list(
        "1", 1, Array<UAsset>({UAsset("a", Ints({0}))}),
        Array<UResource>({UResource("r", std::nullopt, "dat", 0, 1, 2, 3, 4, Ints({0}))}),
        Array<UGroup>({UGroup("g", Ints({70'000}))}));
    const Bytes body = BodyOf(Builtin::SerializeUpdatableVersionListCallback_V0, list);
    const auto read = ReadBody(Builtin::DeserializeUpdatableVersionListCallback_V0, body);
    // Group entries are stored in 16 bits in this format, so 70000 comes back as 70000 - 65536 =
    // 4464. A change that kept the full value would also change the file layout.
    EXPECT_EQ((std::vector<int32_t>{4'464}), read.GetResourceGroups()->at(0).GetResourceIndexes());
    EXPECT_EQ(3, read.GetResources()->at(0).ZipLength());
    EXPECT_EQ(4, read.GetResources()->at(0).ZipHashCode());

    // The writer accepts an empty group name and BodyOf expects it to succeed; it is the reader
    // that refuses the group.
    const UpdatableVersionList emptyGroupName("1", 1, nullptr, nullptr, Array<UGroup>({UGroup("", nullptr)}));
    const Bytes groupBody = BodyOf(Builtin::SerializeUpdatableVersionListCallback_V0, emptyGroupName);
    EXPECT_EQ("Name is invalid.", KorvaneMessage([&] {
                  ReadBody(Builtin::DeserializeUpdatableVersionListCallback_V0, groupBody);
              }));

    // The writer has to look up asset 5 to store its name, and the list has no assets, so this
    // error comes while writing. Format 1 stores the bare index and has no such lookup.
    const PackageVersionList badIndex(
        "1", 1, nullptr, Array<PResource>({PResource("r", std::nullopt, std::nullopt, 0, 1, 2, Ints({5}))}),
        nullptr);
    EXPECT_EQ(
        "Asset index '5' is invalid.", KorvaneMessage([&] {
            Written([&](BinaryWriter& w) { Builtin::SerializePackageVersionListCallback_V0(w, badIndex); });
        }));
}

TEST_F(BuiltinSerializer, Version0ChecksCountsBeforeUse) {
    // Key, missing game version and internal version 1. What follows in a package body is the
    // asset count, the resource count, the resources with their assets, and last the group count
    // with the groups.
    const Bytes head = Concat({Key(), {0}, Int32(1)});
    // A resource up to its asset count: name "r", no variant, load type 0, length 1 and hash 2.
    // The hash matters below, because asset names are masked with its bytes and not with the file
    // key, hence 'a' ^ 2.
    const Bytes resourceHead =
        Concat({{1, static_cast<uint8_t>('r' ^ FixedKey[0]), 0, 0}, Int32(1), Int32(2)});
    // The cases separate two kinds of failure: counts that are wrong in themselves, reported with
    // their value, and counts that are possible but need more bytes than are left, reported as the
    // end of the stream. An asset entry that finds no free slot reports the declared total, here
    // 0.
    const struct {
        const char* what;
        Bytes body;
        std::string failure;
    } cases[] = {
        {"negative asset count", Concat({head, Int32(-1), Int32(0), Int32(0)}), "Count '-1' is invalid."},
        {"negative resource count", Concat({head, Int32(0), Int32(-1), Int32(0)}), "Count '-1' is invalid."},
        {"asset count beyond the file", Concat({head, Int32(2'000'000'000), Int32(0), Int32(0)}), "end"},
        {"resource count beyond the file", Concat({head, Int32(0), Int32(1'000'000), Int32(0)}), "end"},
        {"negative assets in a package resource", Concat({head, Int32(1), Int32(1), resourceHead, Int32(-1)}),
         "Count '-1' is invalid."},
        {"more asset entries than assets",
         Concat({head, Int32(0), Int32(1), resourceHead, Int32(1), {1, 'a' ^ 2}, Int32(0), Int32(0)}),
         "Count '0' is invalid."},
        {"dependency count beyond the file",
         Concat({head, Int32(1), Int32(1), resourceHead, Int32(1), {1, 'a' ^ 2}, Int32(1'000'000)}), "end"},
        {"group index count beyond the file",
         Concat(
             {head, Int32(0), Int32(0), Int32(1), {1, static_cast<uint8_t>('g' ^ FixedKey[0])}, Int32(100)}),
         "end"},
        {"cut short", Concat({head, Int32(0)}), "end"},
    };
    for (const auto& c : cases) {
        std::string failure;
        try {
            ReadBody(Builtin::DeserializePackageVersionListCallback_V0, c.body);
            failure = "<none>";
        } catch (const EndOfStreamException&) {
            failure = "end";
        } catch (const Korvane::KorvaneException& e) {
            failure = e.Message();
        }
        EXPECT_EQ(c.failure, failure) << c.what;
    }
    // Negative counts the format tolerates read as no entries.
    const Bytes tolerated = Concat({head, Int32(0), Int32(0), Int32(-5)});
    EXPECT_TRUE(
        ReadBody(Builtin::DeserializePackageVersionListCallback_V0, tolerated).GetResourceGroups()->empty());
    // A local list has no version fields, so the resource count directly follows the key.
    const Bytes local = Concat({Key(), Int32(-3)});
    EXPECT_TRUE(ReadBody(Builtin::DeserializeLocalVersionListCallback_V0, local).GetResources()->empty());
}

TEST_F(BuiltinSerializer, FilesGetFreshKeysAndReadBackEqual) {
    // Undoes the key set by the fixture, since this test needs the serializer to choose a key for
    // each write.
    Builtin::UseFixedFileKey(std::nullopt);
    const UpdatableVersionList list = FullUpdatableList();
    const Bytes first = BodyOf(Builtin::SerializeUpdatableVersionListCallback_V1, list);
    const Bytes second = BodyOf(Builtin::SerializeUpdatableVersionListCallback_V1, list);
    // The key changes the contents of masked texts but not their length, so both bodies must be
    // equally long.
    ASSERT_EQ(first.size(), second.size());
    EXPECT_NE(Bytes(first.begin(), first.begin() + 4), Bytes(second.begin(), second.begin() + 4));
    // Byte 4 is the unmasked length 5 of "1.2.3", so bytes 5 to 9 are the masked text. They must
    // differ too, which shows that the new key is really applied and not just stored.
    EXPECT_NE(Bytes(first.begin() + 5, first.begin() + 10), Bytes(second.begin() + 5, second.begin() + 10));
    EXPECT_EQ(list, ReadBody(Builtin::DeserializeUpdatableVersionListCallback_V1, first));
    EXPECT_EQ(list, ReadBody(Builtin::DeserializeUpdatableVersionListCallback_V1, second));

    // The extensions are missing because format 0 would drop them, and the comparison would then
    // fail.
    const LocalVersionList local(Array<LocalVersionList::Resource>(
        {LocalVersionList::Resource("a", "hd", std::nullopt, 2, 3, 4),
         LocalVersionList::Resource("b", std::nullopt, std::nullopt, 0, -1, 0)}));
    EXPECT_EQ(local, ReadBody(Builtin::DeserializeLocalVersionListCallback_V0,
                              BodyOf(Builtin::SerializeLocalVersionListCallback_V0, local)));
}

TEST_F(BuiltinSerializer, SingleValueReadSkipsTheGameVersion) {
    const UpdatableVersionList list("twelve bytes", 300, nullptr, nullptr, nullptr);
    const Bytes v0 = BodyOf(Builtin::SerializeUpdatableVersionListCallback_V0, list);
    // The key takes 4 bytes, the text length 1 and "twelve bytes" 12, so the internal version
    // starts at offset 17.
    EXPECT_EQ(Int32(300), Bytes(v0.begin() + 17, v0.begin() + 21));
    EXPECT_EQ(300, SingleValue(false, v0, "InternalResourceVersion"));
    // Keys are matched with case, so the lower-case spelling is not found.
    EXPECT_EQ(std::nullopt, SingleValue(false, v0, "internalresourceversion"));
    const Bytes v1 = BodyOf(Builtin::SerializeUpdatableVersionListCallback_V1, list);
    // Format 1 writes 300 seven bits at a time, low bits first: 300 is 2 * 128 + 44, giving 44 |
    // 0x80 = 0xAC and then 0x02.
    EXPECT_EQ((Bytes{0xAC, 0x02}), Bytes(v1.begin() + 17, v1.begin() + 19));
    EXPECT_EQ(300, SingleValue(true, v1, "InternalResourceVersion"));
    EXPECT_EQ(std::nullopt, SingleValue(true, v1, "ApplicableGameVersion"));
    // The cut falls right before the internal version: the text can still be skipped, but the
    // number has no bytes left.
    EXPECT_THROW(SingleValue(true, Bytes(v1.begin(), v1.begin() + 17), "InternalResourceVersion"),
                 EndOfStreamException);
}

// ---- format version 1 ------------------------------------------------------

TEST_F(BuiltinSerializer, Version1EmptyPackageList) {
    const PackageVersionList list(std::nullopt, 5, nullptr, nullptr, nullptr);
    const Bytes body = BodyOf(Builtin::SerializePackageVersionListCallback_V1, list);
    // The version and the three counts now take one byte each, so the same kind of list needs 9
    // bytes instead of 21.
    EXPECT_EQ(Concat({Key(), {0, 5, 0, 0, 0}}), body);
    EXPECT_EQ(list, ReadBody(Builtin::DeserializePackageVersionListCallback_V1, body));
}

TEST_F(BuiltinSerializer, Version1KeepsOrderIndexesAndExtensions) {
    // Asset b stands before a and refers to index 99, which does not exist. Format 1 stores the
    // asset table as it is, so neither may be changed or refused. The resources cover the ways an
    // extension can be given.
    const PackageVersionList list(
        "1", 1, Array<PAsset>({PAsset("b", Ints({1, 99})), PAsset("a", nullptr)}),
        Array<PResource>({PResource("r1", std::nullopt, "dat", 0, -1, 7, Ints({1, 0})),
                          PResource("r2", std::nullopt, std::nullopt, 0, 0, 0, nullptr),
                          PResource("r3", std::nullopt, "", 0, 0, 0, nullptr),
                          PResource("r4", std::nullopt, "DAT", 0, 0, 0, nullptr),
                          PResource("r5", std::nullopt, "bundle", 0, 0, 0, nullptr)}),
        nullptr);
    const Bytes body = BodyOf(Builtin::SerializePackageVersionListCallback_V1, list);
    // r1: name, variant, extension 0, load type, length -1 in five bytes, hash in four.
    const Bytes r1 = {2,
                      static_cast<uint8_t>('r' ^ FixedKey[0]),
                      static_cast<uint8_t>('1' ^ FixedKey[1]),
                      0,
                      0,
                      0,
                      0xFF,
                      0xFF,
                      0xFF,
                      0xFF,
                      0x0F,
                      7,
                      0,
                      0,
                      0,
                      2,
                      1,
                      0};
    EXPECT_NE(std::search(body.begin(), body.end(), r1.begin(), r1.end()), body.end());

    const auto read = ReadBody(Builtin::DeserializePackageVersionListCallback_V1, body);
    EXPECT_EQ(list.GetAssets()->size(), read.GetAssets()->size());
    EXPECT_EQ(*list.GetAssets(), *read.GetAssets());  // order and the out-of-range index kept
    // Missing and empty extensions both come back as the default "dat". "DAT" stays as it is, so
    // the default is recognised with case.
    const std::vector<std::string> extensions = {"dat", "dat", "dat", "DAT", "bundle"};
    for (size_t i = 0; i < extensions.size(); ++i)
        EXPECT_EQ(extensions[i], read.GetResources()->at(i).Extension());

    const PackageVersionList emptyGroupName("1", 1, nullptr, nullptr, Array<PGroup>({PGroup("", nullptr)}));
    const Bytes groupBody = BodyOf(Builtin::SerializePackageVersionListCallback_V1, emptyGroupName);
    EXPECT_EQ("Name is invalid.", KorvaneMessage([&] {
                  ReadBody(Builtin::DeserializePackageVersionListCallback_V1, groupBody);
              }));
}

// Arrays longer than the runs the writers fill in place at a time: lengths
// around the end of a run read back whole in both versions (dependencies,
// a resource's assets, a group's resources).
TEST_F(BuiltinSerializer, LongArraysReadBackWholeInBothVersions) {
    // Format 0 stores no extension, format 1 stores a missing one as the
    // usual one: each list has what its version reads back.
    const auto makeList = [](int n, const OptionalText& extension) {
        // Builds 2n assets and n + 1 resources. Asset 0 depends on assets 1 to n, r0 holds the
        // first n assets, and each later asset gets a resource of its own, because format 0 loses
        // an asset that no resource lists.
        std::vector<int32_t> dependencies, firstHeld, everyResource{0};
        for (int i = 1; i <= n; ++i) dependencies.push_back(i);
        for (int i = 0; i < n; ++i) firstHeld.push_back(i);
        std::vector<UAsset> assets;
        std::vector<UResource> resources{
            UResource("r0", std::nullopt, extension, 1, 2, 3, 4, 5, Ints(firstHeld))};
        char name[16];
        for (int i = 0; i < 2 * n; ++i) {
            // The zero padding makes ordinal order equal to list order: "a/00010" comes after
            // "a/00009", while "a/10" would come before "a/9". Format 0 sorts by name, so other
            // names would change the indexes.
            std::snprintf(name, sizeof name, "a/%05d", i);
            assets.emplace_back(name, i == 0 ? Ints(dependencies) : nullptr);
            if (i < n) continue;
            std::snprintf(name, sizeof name, "r%05d", i);
            resources.emplace_back(name, std::nullopt, extension, 0, i, i, i, i, Ints({i}));
            // The resource was just added, so its index is size - 1. The group ends up with n + 1
            // entries, well inside the 16-bit range of format 0.
            everyResource.push_back(static_cast<int32_t>(resources.size() - 1));
        }
        return UpdatableVersionList("1", 2, Array(std::move(assets)), Array(std::move(resources)),
                                    Array<UGroup>({UGroup("g", Ints(everyResource))}));
    };
    for (const int n : {15, 16, 17, 33, 255, 256, 257, 513, 1023, 1024, 1025}) {
        const UpdatableVersionList withExtension = makeList(n, "bin");
        EXPECT_EQ(withExtension,
                  ReadBody(Builtin::DeserializeUpdatableVersionListCallback_V1,
                           BodyOf(Builtin::SerializeUpdatableVersionListCallback_V1, withExtension)))
            << n;
        const UpdatableVersionList without = makeList(n, std::nullopt);
        EXPECT_EQ(without, ReadBody(Builtin::DeserializeUpdatableVersionListCallback_V0,
                                    BodyOf(Builtin::SerializeUpdatableVersionListCallback_V0, without)))
            << n;
    }
}

TEST_F(BuiltinSerializer, Version1RoundTripsEveryField) {
    const UpdatableVersionList list = FullUpdatableList();
    const auto read = ReadBody(Builtin::DeserializeUpdatableVersionListCallback_V1,
                               BodyOf(Builtin::SerializeUpdatableVersionListCallback_V1, list));
    EXPECT_EQ(list, read);
    const LocalVersionList local(
        Array<LocalVersionList::Resource>({LocalVersionList::Resource("a", "hd", "bin", 2, 300, -4)}));
    EXPECT_EQ(local, ReadBody(Builtin::DeserializeLocalVersionListCallback_V1,
                              BodyOf(Builtin::SerializeLocalVersionListCallback_V1, local)));
    // A default-made local list is not valid: the writer returns false and must not have written
    // even the key.
    EXPECT_TRUE(Written([](BinaryWriter& w) {
                    EXPECT_FALSE(Builtin::SerializeLocalVersionListCallback_V1(w, LocalVersionList()));
                }).empty());
}

// A file stream holds only part of a large file at a time, a memory stream
// all of it; either way the reader stops right after the body.
TEST_F(BuiltinSerializer, Version1ReadsFilesAndMemoryAlikeAndStopsAfterTheBody) {
    std::vector<UAsset> assets;
    constexpr int count = 4000;
    // Most names have 36 characters; with the length byte, the dependency count and two indexes,
    // such an asset takes about 42 bytes. 4000 of them pass the 128 KiB that the check below asks
    // for.
    for (int i = 0; i < count; ++i)
        assets.emplace_back("Assets/Prefabs/Level" + std::to_string(i) + "/Item.prefab",
                            Ints({i, count - 1 - i}));
    const UpdatableVersionList list("1.0", 7, Array(std::move(assets)), nullptr, nullptr);
    const Bytes body = BodyOf(Builtin::SerializeUpdatableVersionListCallback_V1, list);
    ASSERT_GT(body.size(), 128u * 1024);
    // Three bytes that do not belong to the list, so that reading too far can be told from
    // stopping at the end of the file.
    const Bytes trailed = Concat({body, {9, 9, 9}});

    // The process id keeps test processes that run at the same time from using the same file.
    const auto path =
        std::filesystem::temp_directory_path() / ("version-list-" + std::to_string(::getpid()) + ".bytes");
    {
        // The block ends the life of the writing stream before the file is opened again for
        // reading.
        FileStream file(path, FileMode::Create);
        file.Write(trailed);
    }
    FileStream file(path, FileMode::Open);
    BinaryReader fromFile(file);
    EXPECT_EQ(list, Builtin::DeserializeUpdatableVersionListCallback_V1(fromFile));
    // Bytes fetched ahead must not count as read: the position has to be the end of the body, not
    // of the trailing bytes. It is taken before the reader is closed.
    EXPECT_EQ(static_cast<int64_t>(body.size()), file.Position());
    fromFile.Close();
    std::filesystem::remove(path);

    MemoryStream memory{std::span<const uint8_t>(trailed)};
    BinaryReader fromMemory(memory);
    EXPECT_EQ(list, Builtin::DeserializeUpdatableVersionListCallback_V1(fromMemory));
    EXPECT_EQ(static_cast<int64_t>(body.size()), memory.Position());
}

TEST_F(BuiltinSerializer, Version1RecordsAndArraysOutliveTheListTheyWereReadWith) {
    const UpdatableVersionList list = FullUpdatableList();
    const Bytes body = BodyOf(Builtin::SerializeUpdatableVersionListCallback_V1, list);
    std::optional<UpdatableVersionList> read =
        ReadBody(Builtin::DeserializeUpdatableVersionListCallback_V1, body);
    // Takes an asset, a resource, the group array and the whole list by copy, and one more asset
    // by assignment, so that each way of keeping a part is covered when the list itself goes away.
    const UpdatableVersionList::Asset asset = read->GetAssets()->at(0);
    const UpdatableVersionList::Resource resource = read->GetResources()->at(1);
    const auto groups = read->GetResourceGroups();
    const UpdatableVersionList copy = *read;
    UpdatableVersionList::Asset assigned;
    assigned = read->GetAssets()->at(2);
    // Destroys the list that was read. Texts or arrays that merely pointed into it would be
    // dangling in the comparisons below.
    read.reset();
    EXPECT_EQ(list.GetAssets()->at(2), assigned);
    EXPECT_EQ(list.GetAssets()->at(0), asset);
    EXPECT_EQ("Assets/UI/Main.prefab", asset.Name());
    EXPECT_EQ(list.GetResources()->at(1), resource);
    EXPECT_EQ("bundle", resource.Extension());
    EXPECT_EQ(*list.GetResourceGroups(), *groups);
    EXPECT_EQ(list, copy);

    // Texts that are not ASCII, and the usual extension that is stored as
    // no text, between them.
    const LocalVersionList local(Array<LocalVersionList::Resource>(
        {LocalVersionList::Resource("caf\xc3\xa9", std::nullopt, "dat", 1, 2, 3),
         LocalVersionList::Resource("\xe6\x97\xa5\xe6\x9c\xac", "v", "bin", 4, 5, 6)}));
    std::optional<LocalVersionList> localRead =
        ReadBody(Builtin::DeserializeLocalVersionListCallback_V1,
                 BodyOf(Builtin::SerializeLocalVersionListCallback_V1, local));
    // The second resource lies behind a non-ASCII name and an extension stored as no text, so a
    // wrong text offset in either would show here.
    const LocalVersionList::Resource second = localRead->GetResources()->at(1);
    localRead.reset();
    EXPECT_EQ(local.GetResources()->at(1), second);
}

TEST_F(BuiltinSerializer, Version1ChecksCountsBeforeUse) {
    // A negative asset count reads as no assets and reading goes on.
    const Bytes negative = Concat({Key(), {0, 1}, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, {0, 0}});
    // Five bytes 0xFF 0xFF 0xFF 0xFF 0x0F are -1. The two zeros after it must still be taken as
    // the resource and group counts.
    const auto read = ReadBody(Builtin::DeserializePackageVersionListCallback_V1, negative);
    EXPECT_TRUE(read.GetAssets()->empty());

    // The first count is 0x7FFFFFFF, the largest positive one. In the second case 0x80 0x80 0x01
    // means 1 << 14 = 16384 dependencies with two bytes left.
    const struct {
        const char* what;
        Bytes body;
    } cutShort[] = {
        {"asset count beyond the file", Concat({Key(), {0, 1}, {0xFF, 0xFF, 0xFF, 0xFF, 0x07}, {0, 0}})},
        {"index count beyond the file",
         Concat({Key(), {0, 1, 1, 1, 'a' ^ FixedKey[0], 0x80, 0x80, 0x01, 0, 0}})},
        {"cut short", Concat({Key(), {0, 1, 1}})},
    };
    for (const auto& c : cutShort) {
        EXPECT_THROW(ReadBody(Builtin::DeserializePackageVersionListCallback_V1, c.body),
                     EndOfStreamException)
            << c.what;
    }
    // 0x64 announces 100 resources and nothing follows.
    EXPECT_THROW(ReadBody(Builtin::DeserializeLocalVersionListCallback_V1, Concat({Key(), {0x64}})),
                 EndOfStreamException);
    // A 32-bit number needs at most five groups of seven bits. Here the fifth byte still asks for
    // another one, so the number itself is refused, before any count is read.
    const Bytes overlong = Concat({Key(), {0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}});
    EXPECT_EQ("7 bit encoded int is invalid.",
              KorvaneMessage([&] { ReadBody(Builtin::DeserializePackageVersionListCallback_V1, overlong); }));
}

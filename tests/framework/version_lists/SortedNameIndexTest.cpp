#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "framework/version_lists/BuiltinVersionListSerializer.h"
#include "framework/version_lists/SortedNameIndex.h"
#include "tests/framework/version_lists/TestSupport.h"

using namespace Korvane::Resource;

namespace {

std::vector<std::string_view> Views(const std::vector<std::string>& names) {
    return {names.begin(), names.end()};
}

// Every name of the table and a few absent ones, through both.
void ExpectSameAnswers(const std::vector<std::string>& sortedNames) {
    const auto sorted = Views(sortedNames);
    const SortedNameIndex index(sorted);
    std::vector<std::string> probes = sortedNames;
    for (const std::string& name : sortedNames) probes.push_back(name + "~");
    probes.insert(probes.end(), {"", " ", "zzzz", "\x7f"});
    for (const std::string& probe : probes)
        ASSERT_EQ(SortedNameIndex::Bisect(sorted, probe), index.IndexOf(probe)) << "'" << probe << "'";
}

}  // namespace

TEST(SortedNameIndex, GivesTheBisectionsAnswersAlsoForRepeatedNames) {
    const std::vector<std::vector<std::string>> tables = {
        {},
        {"a"},
        {"a", "a"},
        {"a", "a", "a", "a", "a", "a", "a"},
        {"", "", "b"},
        {"a", "b", "b", "b", "c", "d", "d"},
        {"A", "B", "_", "a", "a", "a", "b", "é", "é"},
    };
    for (const auto& table : tables) ExpectSameAnswers(table);

    // Larger tables with runs of every length at every place.
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::string> names;
        const int count = 1 + static_cast<int>(random() % 300);
        for (int i = 0; i < count; ++i) names.push_back("n" + std::to_string(random() % (1 + count / 3)));
        std::sort(names.begin(), names.end());
        ExpectSameAnswers(names);
    }
}

// A format version 0 file whose resources hold one name several times: the
// read resolves every reference to the position the bisection gives.
TEST(SortedNameIndex, Version0ReadResolvesRepeatedNamesAsTheBisection) {
    using Asset = PackageVersionList::Asset;
    using Resource = PackageVersionList::Resource;
    const auto ints = [](std::vector<int32_t> v) { return std::make_shared<const std::vector<int32_t>>(v); };
    std::vector<Asset> assets;
    const std::vector<std::string> names = {"d", "a", "d", "b", "d", "a", "c", "d", "d"};
    for (size_t i = 0; i < names.size(); ++i)
        assets.emplace_back(names[i], ints({static_cast<int32_t>((i + 3) % names.size()), 0}));
    std::vector<int32_t> all(names.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int32_t>(i);
    const PackageVersionList list("1", 1, std::make_shared<const std::vector<Asset>>(assets),
                                  std::make_shared<const std::vector<Resource>>(std::vector<Resource>{
                                      Resource("r", std::nullopt, std::nullopt, 0, 0, 99, ints(all))}),
                                  nullptr);
    const auto body = VersionListsTest::Written([&](Engine::IO::BinaryWriter& w) {
        ASSERT_TRUE(BuiltinVersionListSerializer::SerializePackageVersionListCallback_V0(w, list));
    });
    Engine::IO::MemoryStream stream{std::span<const uint8_t>(body)};
    Engine::IO::BinaryReader reader(stream);
    const PackageVersionList read =
        BuiltinVersionListSerializer::DeserializePackageVersionListCallback_V0(reader);

    std::vector<std::string> sortedNames = names;
    std::stable_sort(sortedNames.begin(), sortedNames.end());
    const auto sorted = Views(sortedNames);
    const auto bisect = [&](size_t fileIndex) { return SortedNameIndex::Bisect(sorted, names[fileIndex]); };
    std::vector<int32_t> expectedResource;
    for (size_t i = 0; i < names.size(); ++i) expectedResource.push_back(bisect(i));
    EXPECT_EQ(expectedResource, read.GetResources()->at(0).GetAssetIndexes());
    // Asset k of the table is the k-th in stable sorted order; its
    // dependencies are names looked up the same way.
    std::vector<size_t> order(names.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });
    for (size_t k = 0; k < order.size(); ++k) {
        const size_t original = order[k];
        const std::vector<int32_t> expected = {bisect((original + 3) % names.size()), bisect(0)};
        EXPECT_EQ(expected, read.GetAssets()->at(k).GetDependencyAssetIndexes()) << k;
    }
}

// The order the format 0 reader builds its table in: a stable ordinal sort,
// whether the names come in order (one pass) or not (sorted on the bytes
// after their shared prefix, ties settled on the whole name).
TEST(SortedNameIndex, OrdinalOrderIsAStableOrdinalSort) {
    using namespace std::string_literals;
    std::vector<std::vector<std::string>> tables = {
        {},
        {"a"},
        {"a", "a", "b", "b", "b"},
        {"b", "a", "b", "a", "a"},
        {"ab\0"s, "ab", "ab\0\0"s, "ab", "a"},
        {"\xc3\xa9", "z", "\x7f", "Z", "_", "", "\xff", ""},
    };
    // Long shared prefixes, names alike in the sixteen bytes after them, and
    // names that stop inside those bytes.
    const std::string prefix = "Assets/GameMain/Prefabs/Group";
    tables.push_back({prefix + "1/Item_0000000000002", prefix + "1/Item_0000000000001",
                      prefix + "1/Item_00000", prefix + "1/Item_0000000000001", prefix + "0", prefix,
                      prefix + "1/Item_000000000000"});
    std::mt19937 random(11);
    for (int round = 0; round < 30; ++round) {
        std::vector<std::string> names;
        const int count = 1 + static_cast<int>(random() % 400);
        for (int i = 0; i < count; ++i) {
            std::string name = prefix.substr(0, random() % 2 ? prefix.size() : random() % prefix.size());
            for (int k = static_cast<int>(random() % 20); k > 0; --k) name += "ab\0/"s[random() % 4];
            names.push_back(std::move(name));
        }
        if (round % 3 == 0) std::stable_sort(names.begin(), names.end());
        tables.push_back(std::move(names));
    }
    for (const auto& table : tables) {
        const auto names = Views(table);
        std::vector<int32_t> expected(names.size());
        for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int32_t>(i);
        std::stable_sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
            return names[static_cast<size_t>(a)] < names[static_cast<size_t>(b)];
        });
        ASSERT_EQ(expected, SortedNameIndex::OrdinalOrder(names)) << testing::PrintToString(table);
    }
}

// A file that lists its assets in name order and one that lists the same
// assets shuffled (repeated names kept in their order) read back alike: the
// same asset table, every listed name resolved to the same index.
TEST(SortedNameIndex, Version0ReadsOrderedAndShuffledFilesAlike) {
    using Asset = UpdatableVersionList::Asset;
    using Resource = UpdatableVersionList::Resource;
    const auto ints = [](std::vector<int32_t> v) { return std::make_shared<const std::vector<int32_t>>(v); };
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) names.push_back("Assets/Shared/" + std::to_string(i % 97) + ".asset");
    std::stable_sort(names.begin(), names.end());
    // Each name's place in the shuffled table; repeated names keep their order.
    std::vector<int32_t> place(names.size());
    for (size_t i = 0; i < place.size(); ++i) place[i] = static_cast<int32_t>(i);
    std::shuffle(place.begin(), place.end(), std::mt19937(5));
    for (size_t i = 1; i < names.size(); ++i) {
        for (size_t j = i; j > 0 && names[j - 1] == names[j] && place[j - 1] > place[j]; --j)
            std::swap(place[j - 1], place[j]);
    }
    // The resource lists the whole table in table order, so the file holds
    // the names in that order.
    const auto listWith = [&](const std::vector<int32_t>& at) {
        std::vector<Asset> assets(names.size());
        std::vector<int32_t> all;
        for (size_t i = 0; i < names.size(); ++i) {
            const size_t next = (i * 7 + 3) % names.size();
            assets[static_cast<size_t>(at[i])] =
                Asset(names[i], ints({at[next], at[(next + 1) % names.size()]}));
            all.push_back(static_cast<int32_t>(i));
        }
        return UpdatableVersionList(
            "1", 1, std::make_shared<const std::vector<Asset>>(std::move(assets)),
            std::make_shared<const std::vector<Resource>>(
                std::vector<Resource>{Resource("r", std::nullopt, std::nullopt, 0, 0, 42, 0, 0, ints(all))}),
            nullptr);
    };
    struct Read {
        UpdatableVersionList list;
        std::vector<std::pair<std::string, int32_t>> resolved;  // listed name, index read
    };
    const auto readV0 = [](const UpdatableVersionList& list) {
        const auto body = VersionListsTest::Written([&](Engine::IO::BinaryWriter& w) {
            ASSERT_TRUE(BuiltinVersionListSerializer::SerializeUpdatableVersionListCallback_V0(w, list));
        });
        Engine::IO::MemoryStream stream{std::span<const uint8_t>(body)};
        Engine::IO::BinaryReader reader(stream);
        Read read{BuiltinVersionListSerializer::DeserializeUpdatableVersionListCallback_V0(reader), {}};
        const auto listed = list.GetResources()->at(0).GetAssetIndexes();
        const auto indexes = read.list.GetResources()->at(0).GetAssetIndexes();
        for (size_t j = 0; j < listed.size(); ++j)
            read.resolved.emplace_back(*list.GetAssets()->at(static_cast<size_t>(listed[j])).Name(),
                                       indexes[j]);
        std::sort(read.resolved.begin(), read.resolved.end());
        return read;
    };
    std::vector<int32_t> inOrder(names.size());
    for (size_t i = 0; i < inOrder.size(); ++i) inOrder[i] = static_cast<int32_t>(i);
    const Read ordered = readV0(listWith(inOrder));
    const Read shuffled = readV0(listWith(place));
    EXPECT_EQ(*ordered.list.GetAssets(), *shuffled.list.GetAssets());
    EXPECT_EQ(ordered.resolved, shuffled.resolved);
    EXPECT_EQ(names.size(), ordered.list.GetAssets()->size());
}

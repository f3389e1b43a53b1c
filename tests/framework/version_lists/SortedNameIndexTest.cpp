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

/*
 * Checks how the version list classes treat constructor arguments: which ones are refused, what
 * stands in for a null array and what copies share. A default-constructed list is invalid and
 * returns null arrays, while one built with arguments returns an empty array for each null, so
 * IsValid matters before an array is dereferenced.
 */
#include <gtest/gtest.h>

#include "framework/version_lists/VersionLists.h"
#include "tests/framework/version_lists/TestSupport.h"

using namespace Korvane::Resource;
using VersionListsTest::KorvaneMessage;

namespace {
IntArray Ints(std::vector<int32_t> values) {
    return std::make_shared<const std::vector<int32_t>>(std::move(values));
}
}  // namespace

TEST(VersionLists, DefaultListIsInvalidWithoutArrays) {
    const PackageVersionList list;
    EXPECT_FALSE(list.IsValid());
    EXPECT_EQ(nullptr, list.GetAssets());
    EXPECT_EQ(nullptr, LocalVersionList().GetResources());
}

TEST(VersionLists, MissingArraysBecomeTheSharedEmptyOnes) {
    const PackageVersionList a(std::nullopt, 3, nullptr, nullptr, nullptr);
    const PackageVersionList b("1.0", 4, nullptr, nullptr, nullptr);
    EXPECT_TRUE(a.IsValid());
    EXPECT_EQ(std::nullopt, a.ApplicableGameVersion());
    // Compares pointers: both lists hold the very same empty array, not two equal ones.
    EXPECT_EQ(a.GetAssets(), b.GetAssets());
    EXPECT_EQ(PackageVersionList::EmptyAssetArray(), a.GetAssets());
    EXPECT_TRUE(a.GetResources()->empty());
    EXPECT_TRUE(a.GetResourceGroups()->empty());
    // Each kind has its own empty arrays.
    EXPECT_NE(static_cast<const void*>(
                  UpdatableVersionList(std::nullopt, 0, nullptr, nullptr, nullptr).GetAssets().get()),
              static_cast<const void*>(a.GetAssets().get()));

    const PackageVersionList::Resource resource("r", std::nullopt, std::nullopt, 6, -1, 0, nullptr);
    // A null index array reads as present but empty, so callers can loop over it without a null
    // check.
    EXPECT_TRUE(resource.GetAssetIndexes().has_value());
    EXPECT_TRUE(resource.GetAssetIndexes().empty());
    EXPECT_EQ(6, resource.LoadType());
    EXPECT_EQ(-1, resource.Length());
    const LocalVersionList local(nullptr);
    EXPECT_EQ(LocalVersionList::EmptyResourceArray(), local.GetResources());
}

TEST(VersionLists, ChecksNamesAndNothingElse) {
    // Empty and missing names are refused alike, with one message for assets and resources of the
    // kinds tried here.
    EXPECT_EQ("Name is invalid.", KorvaneMessage([] { PackageVersionList::Asset("", nullptr); }));
    EXPECT_EQ("Name is invalid.", KorvaneMessage([] { UpdatableVersionList::Asset(std::nullopt, nullptr); }));
    EXPECT_EQ("Name is invalid.", KorvaneMessage([] {
                  PackageVersionList::Resource("", std::nullopt, std::nullopt, 0, 0, 0, nullptr);
              }));
    EXPECT_EQ("Name is invalid.", KorvaneMessage([] {
                  UpdatableVersionList::Resource(std::nullopt, std::nullopt, std::nullopt, 0, 0, 0, 0, 0,
                                                 nullptr);
              }));
    EXPECT_EQ("Name is invalid.",
              KorvaneMessage([] { LocalVersionList::Resource("", std::nullopt, std::nullopt, 0, 0, 0); }));
    EXPECT_EQ("Name is invalid.",
              KorvaneMessage([] { PackageVersionList::ResourceGroup(std::nullopt, nullptr); }));
    // Groups are less strict: an empty name is kept and just a missing one is refused.
    EXPECT_EQ("", PackageVersionList::ResourceGroup("", nullptr).Name());

    // Indexes are not compared with the arrays they point into.
    const auto assets = std::make_shared<const std::vector<PackageVersionList::Asset>>(
        std::vector{PackageVersionList::Asset("a", Ints({1000})), PackageVersionList::Asset("b", nullptr)});
    // Asset 0 depends on position 1000 in an array of two. The list accepts that, so code that
    // follows an index must check its range first.
    const PackageVersionList list("v", 1, assets, nullptr, nullptr);
    EXPECT_EQ(1000, list.GetAssets()->at(0).GetDependencyAssetIndexes().at(0));

    const LocalVersionList::Resource local("r", std::nullopt, std::nullopt, 1, 2, 3);
    EXPECT_EQ(std::nullopt, local.Variant());
    EXPECT_EQ(std::nullopt, local.Extension());
}

TEST(VersionLists, CopiesShareTheirArraysAndCompareByContent) {
    const UpdatableVersionList::Resource resource("r", "hd", "dat", 1, 10, 11, 12, 13, Ints({0}));
    const UpdatableVersionList::Resource copy = resource;
    // Equal data pointers mean that copying a resource does not duplicate its index array.
    EXPECT_EQ(resource.GetAssetIndexes().data(), copy.GetAssetIndexes().data());
    EXPECT_EQ(12, copy.ZipLength());
    EXPECT_EQ(13, copy.ZipHashCode());
    // This index array is a separate allocation, so equality has to come from the contents. The
    // next two differ in one value each: a zip length of 99 instead of 12, and an index of 1
    // instead of 0.
    EXPECT_EQ(resource, UpdatableVersionList::Resource("r", "hd", "dat", 1, 10, 11, 12, 13, Ints({0})));
    EXPECT_NE(resource, UpdatableVersionList::Resource("r", "hd", "dat", 1, 10, 11, 99, 13, Ints({0})));
    EXPECT_NE(resource, UpdatableVersionList::Resource("r", "hd", "dat", 1, 10, 11, 12, 13, Ints({1})));
}

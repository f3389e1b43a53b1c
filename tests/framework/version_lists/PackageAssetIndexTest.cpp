/*
 * Builds a package list in memory and checks which file the index names for an asset and whether
 * it counts as binary. The path is the root folder plus the resource's name, variant and extension
 * joined by dots, leaving out missing parts. An asset gets no answer when it is unknown or when
 * its resource's path would leave the root.
 */
#include <gtest/gtest.h>

#include "framework/version_lists/PackageAssetIndex.h"

using namespace Korvane::Resource;

namespace {
IntArray Ints(std::vector<int32_t> values) {
    return std::make_shared<const std::vector<int32_t>>(std::move(values));
}
}  // namespace

TEST(PackageAssetIndex, ServesAssetsFromTheirResourcesFile) {
    using Asset = PackageVersionList::Asset;
    using Resource = PackageVersionList::Resource;
    // Resources refer to assets by position. In the first one 99 and -1 point at nothing and must
    // do no harm to asset 0, which "tables" lists again. Of the load types used, 4 and 6 come back
    // as binary, 0 and 7 do not.
    const PackageVersionList list(
        "1", 1,
        std::make_shared<const std::vector<Asset>>(
            std::vector{Asset("Assets/Main.prefab", nullptr), Asset("Assets/Table.bytes", nullptr),
                        Asset("Assets/Hd.png", nullptr), Asset("Assets/Escape.txt", nullptr),
                        Asset("Assets/Plain.txt", nullptr), Asset("Assets/Root.txt", nullptr)}),
        std::make_shared<const std::vector<Resource>>(
            std::vector{Resource("ui/main", std::nullopt, "dat", 0, 1, 2, Ints({0, 99, -1})),
                        Resource("tables", std::nullopt, "dat", 4, 1, 2, Ints({1, 0})),
                        Resource("textures", "hd", "bundle", 6, 1, 2, Ints({2})),
                        Resource("../outside", std::nullopt, "dat", 0, 1, 2, Ints({3})),
                        Resource("plain", std::nullopt, std::nullopt, 7, 1, 2, Ints({4})),
                        Resource("/etc/root", std::nullopt, "dat", 0, 1, 2, Ints({5}))}),
        nullptr);
    const PackageAssetIndex index(list, "/ro");

    const struct {
        const char* asset;
        std::optional<std::string> file;
        bool binary;
    } cases[] = {
        {"Assets/Main.prefab", "/ro/ui/main.dat", false},  // the first resource listing it
        {"Assets/Table.bytes", "/ro/tables.dat", true},
        {"Assets/Hd.png", "/ro/textures.hd.bundle", true},
        {"Assets/Plain.txt", "/ro/plain", false},
        {"Assets/Escape.txt", std::nullopt, false},  // its resource would leave the folder
        {"Assets/Root.txt", std::nullopt, false},
        {"Assets/Missing.txt", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto found = index.Find(c.asset);
        // Has to be an ASSERT: if just one side were empty, going on would dereference an empty
        // optional.
        ASSERT_EQ(c.file.has_value(), found.has_value()) << c.asset;
        if (!found) continue;
        EXPECT_EQ(*c.file, found->File.string());
        EXPECT_EQ(c.binary, found->Binary) << c.asset;
    }
    // A default list has null arrays, not empty ones, and the index must cope with that.
    EXPECT_EQ(0u, PackageAssetIndex(PackageVersionList(), "/ro").Count());
}

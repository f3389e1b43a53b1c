#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "framework/version_lists/VersionLists.h"

namespace Korvane::Resource {

// The version-list file names in the read-only and read-write folders.
inline constexpr std::string_view VersionListFileName = "KorvaneVersion.dat";
inline constexpr std::string_view LocalVersionListFileName = "KorvaneList.dat";

// Where a package-mode asset is served from.
struct PackageAssetLocation {
    std::filesystem::path File;  // its resource's file under the read-only folder
    bool Binary = false;         // load types 4 to 6 load as raw bytes
};

// Resolves asset names through the package list: an asset is served from the
// file of the resource that lists it, named by the resource's name, variant
// (when present) and extension (when present) joined with dots. A resource
// whose name would leave the folder (an absolute path or a ".." segment)
// serves nothing.
class PackageAssetIndex {
public:
    PackageAssetIndex() = default;
    PackageAssetIndex(const PackageVersionList& versionList, const std::filesystem::path& readOnlyPath);

    // No value for a name the list does not hold.
    std::optional<PackageAssetLocation> Find(std::string_view assetName) const;
    size_t Count() const noexcept { return m_Assets.size(); }

    // The resource's file name relative to the folder, or no value when the
    // name is unsafe.
    static std::optional<std::filesystem::path> ResourceFileName(
        const PackageVersionList::Resource& resource);

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>()(text);
        }
    };
    std::unordered_map<std::string, PackageAssetLocation, Hash, std::equal_to<>> m_Assets;
};

}  // namespace Korvane::Resource

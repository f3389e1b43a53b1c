/*
 * Builds a map from asset name to file location once, in the constructor, and answers each Find
 * from it. The constructor turns each resource into a relative path through ResourceFileName, then
 * follows the resource's asset indexes into the list's asset array to get the names used as keys.
 */
#include "framework/version_lists/PackageAssetIndex.h"

namespace Korvane::Resource {

std::optional<std::filesystem::path> PackageAssetIndex::ResourceFileName(
    const PackageVersionList::Resource& resource) {
    if (!resource.Name()) return std::nullopt;
    std::string name(*resource.Name());
    // Name "ui/main", variant "en" and extension "dat" give "ui/main.en.dat"; with the variant
    // missing, "ui/main.dat".
    for (const TextView part : {resource.Variant(), resource.Extension()}) {
        if (part) name.append(".").append(*part);
    }
    const std::filesystem::path path(name);
    // A root must be refused because joining it with operator/ would discard readOnlyPath.
    if (path.empty() || path.has_root_path()) return std::nullopt;
    // Whole segments are compared, so a name such as "a..b" passes.
    for (const auto& segment : path) {
        if (segment == "..") return std::nullopt;
    }
    return path;
}

PackageAssetIndex::PackageAssetIndex(const PackageVersionList& versionList,
                                     const std::filesystem::path& readOnlyPath) {
    // The zero-value list has null arrays, so this must come before they are dereferenced.
    if (!versionList.IsValid()) return;
    const auto& assets = *versionList.GetAssets();
    for (const auto& resource : *versionList.GetResources()) {
        const auto fileName = ResourceFileName(resource);
        if (!fileName) continue;
        const PackageAssetLocation location{readOnlyPath / *fileName,
                                            resource.LoadType() >= 4 && resource.LoadType() <= 6};
        for (const int32_t index : resource.GetAssetIndexes()) {
            // Indexes are not checked by the list; a broken one serves nothing.
            if (index < 0 || static_cast<size_t>(index) >= assets.size()) continue;
            const TextView name = assets[static_cast<size_t>(index)].Name();
            if (name)
                m_Assets.try_emplace(std::string(*name), location);  // the first resource listing it wins
        }
    }
}

std::optional<PackageAssetLocation> PackageAssetIndex::Find(std::string_view assetName) const {
    const auto found = m_Assets.find(assetName);
    if (found == m_Assets.end()) return std::nullopt;
    return found->second;
}

}  // namespace Korvane::Resource

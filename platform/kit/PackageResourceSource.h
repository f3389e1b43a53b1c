#pragma once

#include <filesystem>

#include "framework/version_lists/PackageAssetIndex.h"
#include "platform/kit/ResourceSource.h"

namespace Korvane::Resource {

// Package resource mode: an asset is served from the file of the resource
// that holds it, under the read-only folder, as the package list says; it
// loads as raw bytes for load types 4 to 6. A name the list does not hold is
// missing.
class PackageResourceSource final : public IResourceSource {
public:
    PackageResourceSource(const PackageVersionList& versionList, std::filesystem::path readOnlyPath);

    bool Exists(const std::string& assetName) override;
    ResourceReadResult Read(const std::string& assetName) override;
    bool IsBinary(const std::string& assetName) const override;

private:
    PackageAssetIndex m_Index;
    FolderResourceSource m_Files;
};

}  // namespace Korvane::Resource

/*
 * Looks an asset name up in an index built from the package version list, then reads the file
 * found there through a folder source rooted at the read-only path. A name the index lacks is
 * answered without asking the folder source.
 */
#include "platform/kit/PackageResourceSource.h"

#include "framework/core/Utility.h"

namespace Korvane::Resource {

PackageResourceSource::PackageResourceSource(const PackageVersionList& versionList,
                                             std::filesystem::path readOnlyPath)
    : m_Index(versionList, ""), m_Files(std::move(readOnlyPath)) {}

bool PackageResourceSource::Exists(const std::string& assetName) {
    return m_Index.Find(assetName).has_value();
}

ResourceReadResult PackageResourceSource::Read(const std::string& assetName) {
    const auto location = m_Index.Find(assetName);
    if (!location) {
        ResourceReadResult missing;
        missing.status = LoadResourceStatus::NotExist;
        missing.errorMessage = Utility::Text::Format("Can not find asset '{0}'.", assetName);
        return missing;
    }
    return m_Files.Read(location->File.string());
}

bool PackageResourceSource::IsBinary(const std::string& assetName) const {
    const auto location = m_Index.Find(assetName);
    // The manager compares types before it reads, so an unlisted name needs an answer too; the
    // base class's rule gives it.
    return location ? location->Binary : IResourceSource::IsBinary(assetName);
}

}  // namespace Korvane::Resource

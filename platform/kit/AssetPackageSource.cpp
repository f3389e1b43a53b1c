/*
 * Serves raw files out of one named asset package, which is found afresh through a lookup function
 * on each call that needs it. ReadAsync starts a raw-file load and turns its outcome into a
 * ResourceReadResult for the caller's callback, while the synchronous Read reports an error
 * without looking the package up.
 */
#include "platform/kit/AssetPackageSource.h"

#include <utility>

#include "framework/core/Utility.h"
#include "platform/packages/AssetPackages.h"

namespace Korvane::Resource {

AssetPackageSource::AssetPackageSource(std::string packageName, PackageLookup lookup)
    : m_PackageName(std::move(packageName)), m_Lookup(std::move(lookup)) {
    // An empty std::function throws when called, so a source made without a lookup gets the asset
    // system's here, and the other methods can call m_Lookup unchecked.
    if (!m_Lookup)
        m_Lookup = [](const std::string& name) { return Packages::AssetSystem::TryGetPackage(name); };
}

bool AssetPackageSource::Exists(const std::string& assetName) {
    const auto package = m_Lookup(m_PackageName);
    return package && package->HasLocation(assetName);
}

ResourceReadResult AssetPackageSource::Read(const std::string& assetName) {
    ResourceReadResult result;
    result.status = LoadResourceStatus::AssetError;
    result.errorMessage = Utility::Text::Format(
        "Asset '{0}' of package '{1}' can only be read asynchronously.", assetName, m_PackageName);
    return result;
}

void AssetPackageSource::ReadAsync(const std::string& assetName,
                                   std::function<void(ResourceReadResult)> done) {
    const auto package = m_Lookup(m_PackageName);
    // Without a package the callback runs at once, inside this call, so a caller must have its own
    // state in order before it calls.
    if (!package) {
        ResourceReadResult missing;
        missing.status = LoadResourceStatus::NotReady;
        missing.errorMessage = Utility::Text::Format("Can not find asset '{0}': package '{1}' is not ready.",
                                                     assetName, m_PackageName);
        done(std::move(missing));
        return;
    }
    auto handle = package->LoadRawFileAsync(assetName);
    // The handler holds the handle: nothing else keeps the load alive.
    Packages::RawFileHandle& operation = *handle;
    // The lambda copies the package name instead of capturing this, so completion needs nothing
    // from the source, which may be gone by then.
    operation.OnCompleted([handle, assetName, packageName = m_PackageName, done = std::move(done)] {
        ResourceReadResult read;
        if (handle->Status() == Packages::OperationStatus::Succeeded) {
            read.status = LoadResourceStatus::Success;
            read.bytes = handle->GetRawFileData();
        } else {
            read.status = LoadResourceStatus::AssetError;
            read.errorMessage = Utility::Text::Format("Can not load asset '{0}' from package '{1}': {2}",
                                                      assetName, packageName, handle->Error());
        }
        done(std::move(read));
    });
}

}  // namespace Korvane::Resource

#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/kit/ResourceSource.h"

namespace Packages {
class ResourcePackage;
}

namespace Korvane::Resource {

// A package of the asset package system: an asset name is a location in it
// (an asset path or a short name), read through the package's raw-file loads,
// which answer on a later frame. The package is looked up at every read, so
// the source may be set before the package exists or is up to date.
class AssetPackageSource final : public IResourceSource {
public:
    using PackageLookup = std::function<std::shared_ptr<Packages::ResourcePackage>(const std::string&)>;

    // `lookup` finds the package by name; by default the asset system's.
    explicit AssetPackageSource(std::string packageName, PackageLookup lookup = {});

    // Whether the package's active manifest holds the location; false
    // before the package exists and has a manifest.
    bool Exists(const std::string& assetName) override;
    // Reads are asynchronous only: an AssetError.
    ResourceReadResult Read(const std::string& assetName) override;
    void ReadAsync(const std::string& assetName, std::function<void(ResourceReadResult)> done) override;

    const std::string& PackageName() const noexcept { return m_PackageName; }

private:
    std::string m_PackageName;
    PackageLookup m_Lookup;
};

}  // namespace Korvane::Resource

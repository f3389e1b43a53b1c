#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <any>
#include <cstdint>
#include <string>

#include "framework/core/LoadResourceCallbacks.h"
#include "framework/core/Type.h"

namespace Korvane::Resource {

// What the framework's services ask of the kit's resource module (obtained
// with KorvaneEntry::GetModule<IResourceManager>("Data")). Every started
// load ends in exactly one success or failure callback, on the main thread,
// with the asset name and user data as they were passed in.
class IResourceManager : public virtual Object {
    KORVANE_INTERFACE(IResourceManager)
public:
    virtual HasAssetResult HasAsset(const std::string& assetName) = 0;
    virtual void LoadAsset(const std::string& assetName, int32_t priority,
                           const LoadAssetCallbacks& loadAssetCallbacks, const std::any& userData) = 0;
    virtual void LoadBinary(const std::string& binaryAssetName,
                            const LoadBinaryCallbacks& loadBinaryCallbacks, const std::any& userData) = 0;
};

}  // namespace Korvane::Resource

#pragma once

#include <any>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/IResourceManager.h"
#include "framework/core/KorvaneModule.h"
#include "platform/kit/ResourceSource.h"

namespace Korvane::Resource {

// The kit's resource module. A name ending in ".bytes" is a binary asset,
// any other a text asset (delivered as std::shared_ptr<const std::string>).
// Loads are answered on the module's next Update, never inside the load
// call, in the order they were asked for; loads still pending at Shutdown
// are dropped.
class ResourceManager final : public KorvaneModule, public IResourceManager {
    KORVANE_CLASS(ResourceManager)
public:
    ResourceManager() = default;

    // Until a source is set every asset is missing.
    void SetResourceSource(std::shared_ptr<IResourceSource> source);
    void SetContentFolder(const std::filesystem::path& folder);

    HasAssetResult HasAsset(const std::string& assetName) override;
    // The priority is not used: loads are answered in request order.
    void LoadAsset(const std::string& assetName, int32_t priority, const LoadAssetCallbacks& loadAssetCallbacks,
                   const std::any& userData) override;
    void LoadBinary(const std::string& binaryAssetName, const LoadBinaryCallbacks& loadBinaryCallbacks,
                    const std::any& userData) override;

protected:
    int32_t Priority() const override { return 70; }
    void Update(float eSeconds, float reSeconds) override;
    void Shutdown() override;

private:
    struct PendingLoad {
        std::string assetName;
        bool binary;
        std::shared_ptr<const LoadAssetCallbacks> assetCallbacks;
        std::shared_ptr<const LoadBinaryCallbacks> binaryCallbacks;
        std::any userData;
    };
    void Deliver(const PendingLoad& load);
    void Fail(const PendingLoad& load, LoadResourceStatus status, const std::string& errorMessage);

    std::shared_ptr<IResourceSource> m_Source;
    std::vector<PendingLoad> m_PendingLoads;
    bool m_IsShutdown = false;
};

}  // namespace Korvane::Resource

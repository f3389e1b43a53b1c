#pragma once

#include <any>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/IResourceManager.h"
#include "framework/core/KorvaneModule.h"
#include "framework/version_lists/ResourceMode.h"
#include "platform/kit/ResourceSource.h"

namespace Korvane::Resource {

// The kit's resource module. A name ending in ".bytes" is a binary asset,
// any other a text asset (delivered as std::shared_ptr<const std::string>).
// Loads are answered on the module's next Update, never inside the load
// call, in the order they were asked for; a source that reads
// asynchronously answers on a later frame, in the order its reads end.
// Loads still pending at Shutdown are dropped.
class ResourceManager final : public KorvaneModule, public IResourceManager {
    KORVANE_CLASS(ResourceManager)
public:
    ResourceManager() = default;

    // Until a source is set every asset is missing.
    void SetResourceSource(std::shared_ptr<IResourceSource> source);
    void SetContentFolder(const std::filesystem::path& folder);

    // Version lists. The resource component sets the mode and registers the
    // callbacks the mode needs on the four serializers.
    ResourceMode GetResourceMode() const noexcept { return m_ResourceMode; }
    void SetResourceMode(ResourceMode resourceMode);
    const std::filesystem::path& ReadOnlyPath() const noexcept { return m_ReadOnlyPath; }
    void SetReadOnlyPath(const std::filesystem::path& path);
    const std::filesystem::path& ReadWritePath() const noexcept { return m_ReadWritePath; }
    void SetReadWritePath(const std::filesystem::path& path);
    VersionListSerializers GetVersionListSerializers();
    // Package mode: reads "KorvaneVersion.dat" from the read-only folder and
    // from then on serves assets from the files of their resources (a
    // KorvaneException wrapping the failure when the list cannot be read).
    // Other modes: nothing.
    void InitResources();

    HasAssetResult HasAsset(const std::string& assetName) override;
    // The priority is not used: loads are answered in request order.
    void LoadAsset(const std::string& assetName, int32_t priority,
                   const LoadAssetCallbacks& loadAssetCallbacks, const std::any& userData) override;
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
    void Answer(const PendingLoad& load, ResourceReadResult read, float duration);
    void Fail(const PendingLoad& load, LoadResourceStatus status, const std::string& errorMessage);

    std::shared_ptr<IResourceSource> m_Source;
    ResourceMode m_ResourceMode = ResourceMode::Unspecified;
    std::filesystem::path m_ReadOnlyPath;
    std::filesystem::path m_ReadWritePath;
    PackageVersionListSerializer m_PackageVersionListSerializer;
    UpdatableVersionListSerializer m_UpdatableVersionListSerializer;
    ReadOnlyVersionListSerializer m_ReadOnlyVersionListSerializer;
    ReadWriteVersionListSerializer m_ReadWriteVersionListSerializer;
    std::vector<PendingLoad> m_PendingLoads;
    bool m_IsShutdown = false;
    // Reads still running hold it weakly: their answers are dropped once
    // the module shut down.
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
};

}  // namespace Korvane::Resource

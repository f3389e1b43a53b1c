#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/AsyncOperation.h"
#include "platform/engine/SceneObject.h"

// Asset package system: content packages kept up to date from a content
// server into a checked local cache. Main thread only; the background work
// (HTTP, file I/O, checking) runs on the system's own threads and every
// completion and callback reaches the main thread on a later frame than the
// call that started it. Every operation can be awaited by a routine:
//   auto op = co_await package->UpdatePackageVersionAsync(true, 60);
namespace Packages {

enum class OperationStatus { None, Processing, Succeeded, Failed };

class PackageOperation : public Engine::AsyncOperation {
public:
    OperationStatus Status() const { return m_Status; }
    // Empty unless the operation failed.
    const std::string& Error() const { return m_Error; }

protected:
    PackageOperation() = default;
    // Main thread: sets the outcome and finishes the operation.
    void Succeed();
    void Fail(std::string error);

private:
    OperationStatus m_Status = OperationStatus::Processing;
    std::string m_Error;
};

// Where a package's files are on the content server.
class IRemoteServices {
public:
    virtual ~IRemoteServices() = default;
    virtual std::string GetRemoteMainURL(const std::string& fileName) = 0;
    virtual std::string GetRemoteFallbackURL(const std::string& fileName) = 0;
};

// Whether the application ships a file of a package. Asked while a manifest
// is read; an exception it throws fails that manifest request with its text.
class IBuildinQueryServices {
public:
    virtual ~IBuildinQueryServices() = default;
    virtual bool Query(const std::string& packageName, const std::string& fileName,
                       const std::string& fileCRC) = 0;
};

struct HostPlayModeParameters {
    std::shared_ptr<IRemoteServices> RemoteServices;
    std::shared_ptr<IBuildinQueryServices> BuildinQueryServices;
};

struct AssetInfo {
    std::string AssetPath;  // "Assets/DefaultPackage/x.bytes"
    std::string Address;    // short name, "Ostel"
    bool IsScene = false;
    std::string FileName;  // the payload file that holds it
};

class InitializationOperation : public PackageOperation {};

class RequestPackageVersionOperation : public PackageOperation {
public:
    const std::string& PackageVersion() const { return m_PackageVersion; }

protected:
    std::string m_PackageVersion;
};

class UpdatePackageManifestOperation : public PackageOperation {};

// A raw file of the package, checked against its manifest entry.
class RawFileHandle : public PackageOperation {
public:
    const std::vector<uint8_t>& GetRawFileData() const { return m_Data; }
    // The checked local copy (cache or shipped file).
    const std::string& GetRawFilePath() const { return m_Path; }

protected:
    std::vector<uint8_t> m_Data;
    std::string m_Path;
};

// A scene description of the package, loaded into the engine.
class SceneHandle : public PackageOperation {
public:
    Engine::Scene* SceneObject() const { return m_Scene; }
    // Makes the loaded scene the engine's active scene; false before success.
    bool ActivateScene();
    // Runs once the load ended (succeeded or failed), on the main thread.
    void Completed(const std::function<void(SceneHandle&)>& handler);

protected:
    Engine::Scene* m_Scene = nullptr;
};

enum class DownloaderStatus { None, Running, Succeeded, Failed };

// Fetches every file of the package that is neither cached nor shipped. A
// downloader with nothing to do is finished at once (Succeeded). A cancelled
// one ends Failed. Transfers stopped by a pause or cancel raise no error
// callback; the finish callback comes exactly once.
class ResourceDownloader : public Engine::AsyncOperation {
public:
    using ErrorCallback = std::function<void(const std::string& fileName, const std::string& error)>;
    using ProgressCallback =
        std::function<void(int totalCount, int currentCount, int64_t totalBytes, int64_t currentBytes)>;
    using FinishCallback = std::function<void(bool isSucceed)>;
    using StartFileCallback = std::function<void(const std::string& fileName, int64_t sizeBytes)>;

    ~ResourceDownloader() override = default;
    virtual int TotalDownloadCount() const = 0;
    virtual int64_t TotalDownloadBytes() const = 0;
    virtual DownloaderStatus Status() const = 0;
    virtual const std::string& Error() const = 0;

    ErrorCallback OnDownloadErrorCallback;
    ProgressCallback OnDownloadProgressCallback;
    FinishCallback OnDownloadOverCallback;
    StartFileCallback OnStartDownloadFileCallback;

    virtual void BeginDownload() = 0;
    virtual void PauseDownload() = 0;
    virtual void ResumeDownload() = 0;
    virtual void CancelDownload() = 0;
};

class ResourcePackage {
public:
    virtual ~ResourcePackage() = default;
    virtual const std::string& PackageName() const = 0;

    virtual std::shared_ptr<InitializationOperation> InitializeAsync(HostPlayModeParameters parameters) = 0;
    // appendTimeTicks: the current time goes into the query string.
    virtual std::shared_ptr<RequestPackageVersionOperation> UpdatePackageVersionAsync(bool appendTimeTicks,
                                                                                      int timeoutSeconds) = 0;
    virtual std::shared_ptr<UpdatePackageManifestOperation> UpdatePackageManifestAsync(
        const std::string& packageVersion, bool savePackageVersion, int timeoutSeconds) = 0;

    // Of the active manifest, in its order; empty before one is loaded.
    virtual std::vector<AssetInfo> GetAssetInfos(const std::string& tag) const = 0;
    virtual bool IsNeedDownloadFromRemote(const AssetInfo& assetInfo) const = 0;
    // Whether a location (an asset path or a short name) names an asset of
    // the active manifest; false before one is loaded.
    virtual bool HasLocation(const std::string& location) const = 0;

    virtual std::shared_ptr<ResourceDownloader> CreateResourceDownloader(int downloadingMaxNumber,
                                                                         int failedTryAgain,
                                                                         int timeoutSeconds) = 0;

    // location: an asset path or an asset's short name.
    virtual std::shared_ptr<RawFileHandle> LoadRawFileAsync(const std::string& location,
                                                            int priority = 0) = 0;
    virtual std::shared_ptr<SceneHandle> LoadSceneAsync(
        const std::string& location, Engine::LoadSceneMode mode = Engine::LoadSceneMode::Single,
        bool suspendLoad = false, int priority = 0) = 0;
};

struct Settings {
    std::string persistentDataPath;    // cache, saved versions and manifests below <path>/Packages
    std::string builtinResourcesPath;  // the application's built-in resources
    std::vector<uint8_t> publicKey;    // the publisher's Ed25519 public key (32 bytes)
    double timeoutScale = 1;           // every time-out is multiplied by it (tests pass less than 1)
    // Sync every checked file before it enters the cache. Only the benchmarks turn
    // it off, to show what syncing costs; a player always syncs.
    bool syncFiles = true;
};

// The system, started once per process (tests start and destroy it in turn).
namespace AssetSystem {
// Empty on success, else the reason (another process holds the data folder,
// the folder cannot be created, a bad key).
std::string Initialize(Settings settings);
bool IsInitialized();
// Ends every transfer and drops every package.
void Destroy();

std::shared_ptr<ResourcePackage> TryGetPackage(const std::string& packageName);
std::shared_ptr<ResourcePackage> CreatePackage(const std::string& packageName);
void SetDefaultPackage(const std::shared_ptr<ResourcePackage>& package);
std::shared_ptr<ResourcePackage> DefaultPackage();
void DestroyPackage(const std::string& packageName);
}  // namespace AssetSystem

}  // namespace Packages

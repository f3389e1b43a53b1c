#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/MainThreadQueue.h"
#include "platform/packages/AssetPackages.h"
#include "platform/packages/ContentFormat.h"
#include "platform/packages/Transfers.h"

// Shared between the package objects and the downloader (internal).
namespace Packages::Detail {

// What the threads of one started system share; outlives Destroy while
// anything still holds it.
struct Services {
    Settings settings;
    std::filesystem::path root;  // <persistent data path>/Packages
    TransferLoop loop;
    IoPool io{8};
    SyncBatcher syncer;
    std::atomic<bool> stopped{false};

    double Window(int timeoutSeconds) const {
        return (timeoutSeconds > 0 ? timeoutSeconds : 60) * settings.timeoutScale;
    }
};

enum class Availability : uint8_t { Missing, Cached, Shipped };

// The package's active manifest and, per file (same index), where it is.
// Availability is read and changed on the main thread only.
struct ActiveManifest {
    std::shared_ptr<const Format::IndexedManifest> manifest;
    std::vector<Availability> availability;

    size_t IndexOf(const Format::ManifestFile* file) const {
        return static_cast<size_t>(file - manifest->Data().Files.data());
    }
};

struct PackageFolders {
    std::filesystem::path base;  // <root>/<package>
    std::filesystem::path Files() const { return base / "files"; }
    std::filesystem::path Staging() const { return base / "staging"; }
    std::filesystem::path Manifests() const { return base / "manifests"; }
    std::filesystem::path Shipped() const { return base / "shipped"; }
    std::filesystem::path SavedVersion() const { return base / "version"; }
};

using MainQueue = std::shared_ptr<Engine::MainThreadQueue>;

// The queue of the runtime that is current on the calling (main) thread.
MainQueue CurrentQueue();

inline void PostTo(const MainQueue& queue, std::function<void()> task) {
    if (queue) queue->Post(std::move(task));
}

// Reads the saved version and its cached manifest; the sequence of that
// manifest, or none. Any thread.
struct SavedState {
    std::string version;
    bool hasManifest = false;
    uint64_t sequence = 0;
    std::vector<std::string> fileNames;
    std::vector<uint64_t> fileSizes;
};

// A download in progress: the file's name and its manifest size, so a part
// is resumed only for the same manifest entry (the name carries the SHA-256).
inline std::string StagingName(const std::string& fileName, uint64_t size) {
    return fileName + "." + std::to_string(size) + ".part";
}
SavedState ReadSavedState(const PackageFolders& folders, const std::string& packageName,
                          const std::vector<uint8_t>& publicKey);

// Removes what the kept manifests (cached manifest file names) do not name:
// other cached manifests, cached files, shipped-file records, and staging
// files of other entries. Any thread.
void RemoveUnreferenced(const PackageFolders& folders, const std::vector<std::string>& keepManifests,
                        const std::vector<std::string>& keepFiles,
                        const std::vector<std::string>& keepStaging);

std::shared_ptr<ResourceDownloader> MakeDownloader(const std::shared_ptr<Services>& services,
                                                   std::string packageName, PackageFolders folders,
                                                   const std::shared_ptr<ActiveManifest>& active,
                                                   const std::shared_ptr<IRemoteServices>& remote,
                                                   int maxParallel, int retries, int timeoutSeconds);

std::string ErrnoText(const std::string& what, const std::filesystem::path& path);

}  // namespace Packages::Detail

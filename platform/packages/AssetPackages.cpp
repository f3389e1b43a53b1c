/*
 * Keeps packages of downloadable assets on disk and serves files and scenes from them. AssetSystem
 * holds one global System with the data folder lock, the shared Services and the packages by name.
 * A package must be initialised, then given a manifest, before assets can be loaded; a manifest
 * update alternates between IO threads and the main thread and installs its result as one new
 * ActiveManifest. Packages do their disk work in IO jobs and post results to the main-thread queue
 * taken when the operation was asked for. Loads compare size and SHA-256 with the manifest before
 * handing out bytes.
 */
#include "platform/packages/AssetPackages.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <unordered_set>

#include "platform/engine/Runtime.h"
#include "platform/engine/SceneDescription.h"
#include "platform/packages/ContentNames.h"
#include "platform/packages/PackageInternals.h"
#include "platform/packages/Signing.h"

namespace Packages {

void PackageOperation::Succeed() {
    // Status and error are set before Finish, so whoever reacts to the finished operation reads
    // the final values. Fail keeps the same order.
    m_Status = OperationStatus::Succeeded;
    m_Error.clear();
    Finish();
}

void PackageOperation::Fail(std::string error) {
    m_Status = OperationStatus::Failed;
    m_Error = std::move(error);
    Finish();
}

namespace Detail {

MainQueue CurrentQueue() {
    Engine::Runtime* runtime = Engine::Runtime::Current();
    return runtime ? runtime->MainQueue() : nullptr;
}

// Uses errno as the failed call left it, so call it before close or anything else that may
// overwrite the value.
std::string ErrnoText(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

namespace {

// Fills `out` with the whole file or returns false with a message. After a false return `out` may
// hold old or partly read bytes, so callers must not use it. Type and size are tested on the
// opened descriptor, before memory is reserved for the content.
bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& out, size_t cap,
                   std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = ErrnoText("cannot open", path);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > cap) {
        error = "cannot read " + path.string() + ": not a regular file of at most " + std::to_string(cap) +
                " bytes";
        ::close(fd);
        return false;
    }
    out.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < out.size()) {
        // read may return less than asked, so it is repeated from `done` on. Zero bytes before the
        // end means the file became shorter after fstat, which counts as a failure.
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? ErrnoText("cannot read", path) : "cannot read " + path.string() + ": it shrank";
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return true;
}

std::span<const uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The text of a check record: for a file of 1024 bytes, "1024 ", the 64 hex digits of its hash and
// a newline. ShippedMatches compares it byte for byte, so a change of format makes old records
// invalid.
std::string CheckedText(uint64_t size, const std::string& hash) {
    return std::to_string(size) + " " + hash + "\n";
}

// The SHA-256 of a file, or empty when it cannot be read.
std::string HashFile(const std::filesystem::path& path, uint64_t& size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    Format::Sha256 hash;
    // Hashes in blocks of 1 MiB, so memory use does not grow with the file. `size` ends as the
    // number of bytes really hashed, which ShippedMatches compares too.
    std::vector<char> buffer(1 << 20);
    size = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return {};
        }
        if (n == 0) break;
        hash.Update(buffer.data(), static_cast<size_t>(n));
        size += static_cast<uint64_t>(n);
    }
    ::close(fd);
    return hash.FinishHex();
}

}  // namespace

// Gathers what can be read about the last saved version and stops at the first thing that fails. A
// missing or malformed version file leaves the state as it began; a readable version with an
// unusable manifest, or one of another package or version, gives the version alone. A full result
// adds the sequence and the file list.
SavedState ReadSavedState(const PackageFolders& folders, const std::string& packageName,
                          const std::vector<uint8_t>& publicKey) {
    SavedState state;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(folders.SavedVersion(), bytes, Format::MaxVersionFileBytes, error)) return state;
    std::string version;
    if (!Format::ReadVersionFile(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                 version)
             .empty())
        return state;
    state.version = version;
    if (!ReadWholeFile(folders.Manifests() / Format::ManifestFileName(version), bytes,
                       Format::MaxManifestBytes, error))
        return state;
    Format::Manifest manifest;
    if (!Format::ReadManifest(bytes, publicKey, manifest).empty() || manifest.PackageName != packageName ||
        manifest.PackageVersion != version)
        return state;
    state.hasManifest = true;
    state.sequence = manifest.Sequence;
    for (auto& file : manifest.Files) {
        state.fileSizes.push_back(file.FileSize);
        state.fileNames.push_back(std::move(file.FileName));
    }
    return state;
}

void RemoveUnreferenced(const PackageFolders& folders, const std::vector<std::string>& keepManifests,
                        const std::vector<std::string>& keepFiles,
                        const std::vector<std::string>& keepStaging) {
    const std::unordered_set<std::string> manifests(keepManifests.begin(), keepManifests.end());
    const std::unordered_set<std::string> files(keepFiles.begin(), keepFiles.end());
    const std::unordered_set<std::string> staging(keepStaging.begin(), keepStaging.end());
    auto sweep = [](const std::filesystem::path& folder, const std::unordered_set<std::string>& keep) {
        std::error_code ec;
        // A folder that cannot be opened is skipped. A failed removal does not end the sweep,
        // because the following increment resets `ec`; a failing increment does.
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (!keep.count(it->path().filename().string())) std::filesystem::remove(it->path(), ec);
    };
    sweep(folders.Manifests(), manifests);
    sweep(folders.Files(), files);
    sweep(folders.Shipped(), files);
    sweep(folders.Staging(), staging);
}

}  // namespace Detail

namespace {

using namespace Detail;
namespace fs = std::filesystem;

class InitOp final : public InitializationOperation {
public:
    using PackageOperation::Fail;
    using PackageOperation::Succeed;
};

class VersionOp final : public RequestPackageVersionOperation {
public:
    using PackageOperation::Fail;
    void Done(std::string version) {
        m_PackageVersion = std::move(version);
        Succeed();
    }
};

class ManifestOp final : public UpdatePackageManifestOperation {
public:
    using PackageOperation::Fail;
    using PackageOperation::Succeed;
};

class RawOp final : public RawFileHandle {
public:
    using PackageOperation::Fail;
    void Done(std::vector<uint8_t> data, std::string path) {
        m_Data = std::move(data);
        m_Path = std::move(path);
        Succeed();
    }
};

// Can hand out shared pointers to itself, which SceneHandle::Completed needs to keep a finished
// handle alive until a late handler has run.
class SceneOp final : public SceneHandle, public std::enable_shared_from_this<SceneOp> {
public:
    using PackageOperation::Fail;
    void Done(Engine::Scene* scene) {
        m_Scene = scene;
        Succeed();
    }
};

// Posts the failure instead of failing at once, so the caller has the operation in hand, and can
// attach a handler, before it finishes.
template <class Op>
std::shared_ptr<Op> FailLater(std::shared_ptr<Op> op, std::string error) {
    PostTo(CurrentQueue(), [op, error = std::move(error)]() mutable { op->Fail(std::move(error)); });
    return op;
}

// Adds to an existing query or starts one: "v?a=1" with "t=5" gives "v?a=1&t=5", and "v" gives
// "v?t=5".
std::string WithQuery(const std::string& url, const std::string& query) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + query;
}

// GET of a small answer: the main URL, then the fallback, each given half the
// window. `done` runs on the transfer thread.
void FetchText(const std::shared_ptr<Services>& services, std::vector<std::string> urls, double window,
               size_t cap, const std::function<void(bool, std::string, std::string)>& done, size_t index = 0,
               std::string errors = {}) {
    auto transfer = std::make_shared<Transfer>();
    transfer->url = urls[index];
    // With two URLs and a window of 60 seconds each attempt gets 30, so the fallback does not
    // stretch the wait beyond what was asked.
    transfer->windowSeconds = window / static_cast<double>(urls.size());
    transfer->cap = cap;
    // The transfer is handed to the loop inside the services; a strong pointer back would let the
    // two keep each other alive.
    std::weak_ptr<Services> weak = services;
    transfer->done = [weak, urls, window, cap, done, index, errors](Transfer& t) mutable {
        if (t.ok) {
            done(true, std::move(t.body), {});
            return;
        }
        errors += (errors.empty() ? "" : "; ") + t.url + ": " + (t.aborted ? "stopped" : t.error);
        auto alive = weak.lock();
        // A stopped transfer ends the request without trying the fallback, as do services that are
        // gone and the last URL.
        if (t.aborted || !alive || index + 1 >= urls.size()) {
            done(false, {}, errors);
            return;
        }
        FetchText(alive, urls, window, cap, done, index + 1, errors);
    };
    services->loop.Submit(std::move(transfer));
}

// Uses no lock. Name, folders and services are fixed after construction and may be read from IO
// jobs; the flags and the active manifest change on the main thread, to which jobs post their
// results. Initialisation and manifest jobs hold a shared pointer to the package, so it outlives
// its removal from the system while they run.
class PackageImpl final : public ResourcePackage, public std::enable_shared_from_this<PackageImpl> {
public:
    PackageImpl(std::string name, std::shared_ptr<Services> services)
        : m_Name(std::move(name)), m_Services(std::move(services)) {
        m_Folders.base = m_Services->root / m_Name;
    }

    const std::string& PackageName() const override { return m_Name; }

    std::shared_ptr<InitializationOperation> InitializeAsync(HostPlayModeParameters parameters) override {
        auto op = std::make_shared<InitOp>();
        if (m_Initialising || m_Initialised)
            return FailLater(op, "package " + m_Name + " is already initialised");
        if (!parameters.RemoteServices) return FailLater(op, "remote services are missing");
        // Set before the job is queued, so a second call fails while the first is still running.
        // If creating a folder fails, both flags end false and initialising can be tried again.
        m_Initialising = true;
        m_Parameters = std::move(parameters);
        auto queue = CurrentQueue();
        auto self = shared_from_this();
        m_Services->io.Post([self, op, queue] {
            std::string error;
            for (const auto& folder : {self->m_Folders.Files(), self->m_Folders.Staging(),
                                       self->m_Folders.Manifests(), self->m_Folders.Shipped()}) {
                std::error_code ec;
                fs::create_directories(folder, ec);
                if (ec) {
                    error = "cannot create the package folder " + folder.string() + ": " + ec.message();
                    break;
                }
            }
            PostTo(queue, [self, op, error] {
                self->m_Initialising = false;
                if (!error.empty()) return op->Fail(error);
                self->m_Initialised = true;
                op->Succeed();
            });
        });
        return op;
    }

    std::shared_ptr<RequestPackageVersionOperation> UpdatePackageVersionAsync(bool appendTimeTicks,
                                                                              int timeoutSeconds) override {
        auto op = std::make_shared<VersionOp>();
        if (auto e = Usable(); !e.empty()) return FailLater(op, e);
        std::vector<std::string> urls = Urls(std::string(Format::VersionFileName));
        // The milliseconds make the URL differ between calls, so a cache that goes by the URL does
        // not answer with an older file.
        if (appendTimeTicks) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
            for (auto& url : urls) url = WithQuery(url, "t=" + std::to_string(ms));
        }
        auto queue = CurrentQueue();
        FetchText(m_Services, urls, m_Services->Window(timeoutSeconds), Format::MaxVersionFileBytes,
                  [op, queue](bool ok, const std::string& body, std::string error) {
                      std::string version;
                      if (ok) error = Format::ReadVersionFile(body, version);
                      PostTo(queue, [op, ok, version, error] {
                          if (!ok) return op->Fail("package version request failed: " + error);
                          if (!error.empty()) return op->Fail("package version answer: " + error);
                          op->Done(version);
                      });
                  });
        return op;
    }

    std::shared_ptr<UpdatePackageManifestOperation> UpdatePackageManifestAsync(
        const std::string& packageVersion, bool savePackageVersion, int timeoutSeconds) override {
        auto op = std::make_shared<ManifestOp>();
        if (auto e = Usable(); !e.empty()) return FailLater(op, e);
        // The version becomes part of a file name and of the URLs, so it is checked before either
        // is built.
        if (auto e = Format::CheckVersion(packageVersion); !e.empty()) return FailLater(op, e);
        auto request = std::make_shared<ManifestRequest>();
        request->self = shared_from_this();
        request->op = op;
        request->queue = CurrentQueue();
        request->version = packageVersion;
        request->save = savePackageVersion;
        request->urls = Urls(Format::ManifestFileName(packageVersion));
        request->window = m_Services->Window(timeoutSeconds);
        m_Services->io.Post([request] { request->ReadCached(); });
        return op;
    }

    std::vector<AssetInfo> GetAssetInfos(const std::string& tag) const override {
        std::vector<AssetInfo> infos;
        if (!m_Active) return infos;
        for (const auto& file : m_Active->manifest->Data().Files) {
            // Tags belong to files, not assets: a matching file with three assets gives three
            // entries that share one FileName.
            if (!file.HasTag(tag)) continue;
            for (const auto& asset : file.Assets)
                infos.push_back(
                    {asset.AssetPath, asset.Address, asset.Kind == Format::AssetKind::Scene, file.FileName});
        }
        return infos;
    }

    bool HasLocation(const std::string& location) const override {
        return m_Active && m_Active->manifest->FindAsset(location).file != nullptr;
    }

    bool IsNeedDownloadFromRemote(const AssetInfo& assetInfo) const override {
        if (!m_Active) return false;
        // An AssetInfo may come from an earlier manifest whose file names differ, so the asset
        // path is the second try. An asset unknown to the current manifest, or shipped or cached
        // already, needs no download.
        const auto* file = m_Active->manifest->FindFile(assetInfo.FileName);
        if (!file) file = m_Active->manifest->FindAsset(assetInfo.AssetPath).file;
        return file && m_Active->availability[m_Active->IndexOf(file)] == Availability::Missing;
    }

    std::shared_ptr<ResourceDownloader> CreateResourceDownloader(int downloadingMaxNumber, int failedTryAgain,
                                                                 int timeoutSeconds) override {
        return MakeDownloader(m_Services, m_Name, m_Folders, m_Active, m_Parameters.RemoteServices,
                              downloadingMaxNumber, failedTryAgain, timeoutSeconds);
    }

    std::shared_ptr<RawFileHandle> LoadRawFileAsync(const std::string& location, int) override {
        auto op = std::make_shared<RawOp>();
        auto queue = CurrentQueue();
        ReadAsset(location, [op, queue](std::string error, std::vector<uint8_t> data, std::string path) {
            PostTo(queue,
                   [op, error = std::move(error), data = std::move(data), path = std::move(path)]() mutable {
                       if (!error.empty()) return op->Fail(std::move(error));
                       op->Done(std::move(data), std::move(path));
                   });
        });
        return op;
    }

    std::shared_ptr<SceneHandle> LoadSceneAsync(const std::string& location, Engine::LoadSceneMode mode,
                                                bool suspendLoad, int) override {
        auto op = std::make_shared<SceneOp>();
        if (suspendLoad) return FailLater(op, "suspended scene loads are not supported");
        auto queue = CurrentQueue();
        ReadAsset(
            location,
            [op, queue, mode](std::string error, const std::vector<uint8_t>& data, const std::string&) {
                // Parsed off the main thread too; only the load itself runs there.
                auto parsed = std::make_shared<Engine::SceneLoadResult>();
                if (error.empty()) {
                    *parsed = Engine::SceneDescription::Parse(
                        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
                    if (!parsed->scene) error = "scene " + parsed->error;
                }
                PostTo(queue, [op, parsed, mode, error = std::move(error)]() mutable {
                    if (!error.empty()) return op->Fail(std::move(error));
                    Engine::Scene* scene = Engine::SceneManager::Load(std::move(parsed->scene), mode);
                    if (!scene) return op->Fail("the scene could not be loaded");
                    op->Done(scene);
                });
            },
            true);
        return op;
    }

    // Sets a flag and by itself stops nothing already queued; later updates and loads fail with
    // "was destroyed".
    void MarkDestroyed() { m_Destroyed = true; }

private:
    // One manifest update, passed from step to step: ReadCached, a download if the cache has no
    // usable copy, Check, AskShipped, Settle. Each step starts the next as its final act, so the
    // fields are used by one thread at a time and need no lock. The closures hold the request,
    // which holds the package and the operation.
    struct ManifestRequest : std::enable_shared_from_this<ManifestRequest> {
        std::shared_ptr<PackageImpl> self;
        std::shared_ptr<ManifestOp> op;
        MainQueue queue;
        std::string version;
        bool save = false;
        std::vector<std::string> urls;
        double window = 60;
        std::vector<uint8_t> bytes;
        bool fromCache = false;
        std::shared_ptr<Format::IndexedManifest> manifest;
        std::vector<bool> shipped;

        // For the steps off the main thread, since the operation has to finish on it. AskShipped
        // runs there already and fails it directly.
        void Fail(std::string error) {
            PostTo(queue, [op = op, error = std::move(error)] { op->Fail(error); });
        }

        // IO thread: a cached copy of this version saves the download.
        void ReadCached() {
            std::string error;
            const auto path = self->m_Folders.Manifests() / Format::ManifestFileName(version);
            // An unreadable, damaged or foreign cached copy is no error; it just leads to the
            // download. An accepted one still passes through Check, which compares its sequence
            // with the saved manifest.
            if (ReadWholeFile(path, bytes, Format::MaxManifestBytes, error)) {
                Format::Manifest read;
                if (Format::ReadManifest(bytes, self->m_Services->settings.publicKey, read).empty() &&
                    read.PackageName == self->m_Name && read.PackageVersion == version) {
                    fromCache = true;
                    return Check();
                }
            }
            auto request = shared_from_this();
            FetchText(self->m_Services, urls, window, Format::MaxManifestBytes,
                      [request](bool ok, const std::string& body, const std::string& fetchError) {
                          if (!ok) return request->Fail("package manifest request failed: " + fetchError);
                          request->bytes.assign(body.begin(), body.end());
                          // The callback runs on the transfer thread; reading the manifest moves
                          // to an IO job so other transfers are not held up.
                          request->self->m_Services->io.Post([request] { request->Check(); });
                      });
        }

        // IO thread: signature, identity and rollback checks.
        void Check() {
            const auto& services = *self->m_Services;
            Format::Manifest read;
            // Nothing in the manifest is used before ReadManifest has accepted it with the
            // publisher key. Name and version come next, because a properly signed manifest of
            // another package or version would pass the first test.
            if (auto e = Format::ReadManifest(bytes, services.settings.publicKey, read); !e.empty())
                return Fail(e);
            if (read.PackageName != self->m_Name)
                return Fail("manifest is of package " + Format::Quote(read.PackageName) + ", not " +
                            self->m_Name);
            if (read.PackageVersion != version)
                return Fail("manifest is of version " + Format::Quote(read.PackageVersion) + ", not " +
                            Format::Quote(version));
            const SavedState saved =
                ReadSavedState(self->m_Folders, self->m_Name, services.settings.publicKey);
            // With a saved sequence of 7, a manifest with 6 is refused and one with 7 or 8 passes.
            // The comparison is with the manifest of the saved version, not the active one, so an
            // update made without saving does not raise the limit.
            if (saved.hasManifest && read.Sequence < saved.sequence)
                return Fail("manifest rollback refused: sequence " + std::to_string(read.Sequence) +
                            " is lower than the saved manifest's " + std::to_string(saved.sequence));
            manifest = std::make_shared<Format::IndexedManifest>(std::move(read));
            auto request = shared_from_this();
            PostTo(queue, [request] { request->AskShipped(); });
        }

        // Main thread: the built-in query belongs to the application.
        void AskShipped() {
            const auto& query = self->m_Parameters.BuildinQueryServices;
            const auto& files = manifest->Data().Files;
            // shipped[i] belongs to files[i], and Settle relies on that order. Without a query
            // service all entries stay false and no file counts as shipped.
            shipped.assign(files.size(), false);
            if (query) {
                // The query is application code and may throw; an exception becomes a failed
                // operation instead of leaving through the main-thread queue.
                try {
                    for (size_t i = 0; i < files.size(); ++i)
                        shipped[i] = query->Query(self->m_Name, files[i].FileName, files[i].FileCRC);
                } catch (const std::exception& e) {
                    return op->Fail(e.what());
                } catch (...) {
                    return op->Fail("the built-in file query failed");
                }
            }
            auto request = shared_from_this();
            self->m_Services->io.Post([request] { request->Settle(); });
        }

        // IO thread: where each file is; cache the manifest, save the version.
        void Settle() {
            const auto& services = *self->m_Services;
            const auto& folders = self->m_Folders;
            auto active = std::make_shared<ActiveManifest>();
            active->manifest = manifest;
            const auto& files = manifest->Data().Files;
            active->availability.assign(files.size(), Availability::Missing);
            const fs::path shippedFolder =
                fs::path(services.settings.builtinResourcesPath) / Content::RootFolderName / self->m_Name;
            for (size_t i = 0; i < files.size(); ++i) {
                const auto& file = files[i];
                struct stat info {};
                const fs::path cached = folders.Files() / file.FileName;
                // A cached file is accepted here by type and size alone, which keeps the update
                // quick; ReadAsset hashes it when it is loaded. A cached file of the right size is
                // preferred to a shipped one.
                if (::stat(cached.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                    static_cast<uint64_t>(info.st_size) == file.FileSize) {
                    active->availability[i] = Availability::Cached;
                } else if (shipped[i] && ShippedMatches(shippedFolder / file.FileName,
                                                        folders.Shipped() / file.FileName, file)) {
                    active->availability[i] = Availability::Shipped;
                }
            }
            // The manifest is written before the version that names it. If the process ends
            // between the two writes, the saved version still points to the older manifest. A
            // manifest that came from the cache is not written again.
            if (!fromCache)
                if (auto e = Format::WriteFileAtomically(
                        folders.Manifests() / Format::ManifestFileName(version), bytes);
                    !e.empty())
                    return Fail("cannot cache the manifest: " + e);
            if (save) {
                const std::string text = version + "\n";
                if (auto e = Format::WriteFileAtomically(folders.SavedVersion(), AsBytes(text)); !e.empty())
                    return Fail("cannot save the package version: " + e);
            }
            // The new manifest is installed as a whole, after all else succeeded; a failed update
            // leaves the previous one active. Running loads keep their own pointer to the old one.
            PostTo(queue, [self = self, op = op, active] {
                self->m_Active = active;
                op->Succeed();
            });
        }

        // A shipped file counts once it was checked like a download.
        static bool ShippedMatches(const fs::path& shippedPath, const fs::path& record,
                                   const Format::ManifestFile& file) {
            struct stat info {};
            if (::stat(shippedPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
                static_cast<uint64_t>(info.st_size) != file.FileSize)
                return false;
            // A record with this text means that the file was hashed before, so hashing is skipped
            // for as long as the manifest asks for the same size and hash.
            const std::string want = CheckedText(file.FileSize, file.FileHash);
            std::ifstream in(record, std::ios::binary);
            // One byte longer than expected, so extra text in the record shows: 70 wanted
            // characters are compared with up to 71 read. A missing record reads as empty and
            // leads to the hash.
            std::string have(want.size() + 1, '\0');
            in.read(have.data(), static_cast<std::streamsize>(have.size()));
            have.resize(static_cast<size_t>(in.gcount()));
            if (have == want) return true;
            uint64_t size = 0;
            // HashFile fills `size` before the right side is evaluated. An unreadable file gives
            // an empty hash, which differs from the manifest's.
            if (HashFile(shippedPath, size) != file.FileHash || size != file.FileSize) return false;
            (void)Format::WriteFileAtomically(record, AsBytes(want));  // only saves work next time
            return true;
        }
    };

    std::string Usable() const {
        if (m_Destroyed || m_Services->stopped) return "package " + m_Name + " was destroyed";
        if (!m_Initialised) return "package " + m_Name + " is not initialised";
        return {};
    }

    std::vector<std::string> Urls(const std::string& fileName) const {
        return {m_Parameters.RemoteServices->GetRemoteMainURL(fileName),
                m_Parameters.RemoteServices->GetRemoteFallbackURL(fileName)};
    }

    // Reads the bytes of the asset at `location` off the main thread and
    // checks them against the manifest; `done` runs on an IO thread.
    void ReadAsset(const std::string& location,
                   std::function<void(std::string, std::vector<uint8_t>, std::string)> done,
                   bool scene = false) {
        // Failures go through an IO job as well, so `done` is called from the same kind of thread
        // whether the load fails early or late.
        auto fail = [&](const std::string& error) {
            m_Services->io.Post([done, error] { done(error, {}, {}); });
        };
        if (m_Destroyed || m_Services->stopped) return fail("package " + m_Name + " was destroyed");
        if (!m_Active) return fail("package " + m_Name + " has no manifest");
        const auto ref = m_Active->manifest->FindAsset(location);
        if (!ref.file) return fail("no asset " + Format::Quote(location) + " in package " + m_Name);
        if (scene && ref.asset->Kind != Format::AssetKind::Scene)
            return fail("asset " + Format::Quote(location) + " is no scene");
        const size_t index = m_Active->IndexOf(ref.file);
        const Availability where = m_Active->availability[index];
        if (where == Availability::Missing)
            return fail("asset " + Format::Quote(location) + " is not downloaded (file " +
                        ref.file->FileName + ")");
        // Shipped files are read in place from the built-in resources; what lies under Shipped()
        // is just the check record.
        const fs::path path = where == Availability::Cached
                                  ? m_Folders.Files() / ref.file->FileName
                                  : fs::path(m_Services->settings.builtinResourcesPath) /
                                        Content::RootFolderName / m_Name / ref.file->FileName;
        const fs::path record = m_Folders.Shipped() / ref.file->FileName;
        const uint64_t size = ref.file->FileSize;
        const std::string hash = ref.file->FileHash;
        auto queue = CurrentQueue();
        // Keeps the manifest this load started with, so `index` stays valid even if an update
        // installs another one before the job ends.
        auto active = m_Active;
        m_Services->io.Post([done, path, record, size, hash, where, queue, active, index] {
            std::vector<uint8_t> data;
            std::string error;
            if (!ReadWholeFile(path, data, Format::MaxFileSize, error)) return done(error, {}, {});
            if (data.size() != size || Format::Sha256Hex(data) != hash) {
                // Never hand out a damaged copy; drop it so it is fetched again.
                std::error_code ec;
                // A damaged download is deleted itself. For a shipped file just the record goes,
                // so the next manifest update hashes it again instead of relying on the old check.
                fs::remove(where == Availability::Cached ? path : record, ec);
                PostTo(queue, [active, index] { active->availability[index] = Availability::Missing; });
                return done("file " + path.string() + " is damaged (size or SHA-256 differ) and was dropped",
                            {}, {});
            }
            done({}, std::move(data), path.string());
        });
    }

    std::string m_Name;
    std::shared_ptr<Services> m_Services;
    PackageFolders m_Folders;
    HostPlayModeParameters m_Parameters;
    bool m_Initialising = false;
    bool m_Initialised = false;
    bool m_Destroyed = false;
    std::shared_ptr<ActiveManifest> m_Active;
};

struct System {
    std::shared_ptr<Services> services;
    int lockFd = -1;
    std::map<std::string, std::shared_ptr<PackageImpl>, std::less<>> packages;
    std::shared_ptr<ResourcePackage> defaultPackage;
};

// Set from a successful Initialize until Destroy; the functions of AssetSystem treat null as not
// initialised.
System* g_System = nullptr;

}  // namespace

bool SceneHandle::ActivateScene() {
    if (Status() != OperationStatus::Succeeded || !m_Scene) return false;
    // The scene may have been unloaded since.
    const auto loaded = Engine::Runtime::Current() ? Engine::Runtime::Current()->LoadedScenes()
                                                   : std::vector<Engine::Scene*>{};
    // The stored pointer is compared, not followed, until it is found among the loaded scenes,
    // since an unloaded scene may leave it dangling. Without a runtime the list is empty and the
    // answer is false.
    if (std::find(loaded.begin(), loaded.end(), m_Scene) == loaded.end()) return false;
    return Engine::SceneManager::SetActiveScene(m_Scene);
}

void SceneHandle::Completed(const std::function<void(SceneHandle&)>& handler) {
    if (!handler) return;
    if (!IsDone()) {
        OnCompleted([this, handler] { handler(*this); });
        return;
    }
    if (auto* op = dynamic_cast<SceneOp*>(this)) {
        // The call is posted, and `keep` holds the handle until it runs, as the caller may let go
        // of it meanwhile.
        auto keep = op->shared_from_this();
        Engine::PostToMainThread([keep, handler] { handler(*keep); });
    } else {
        OnCompleted([this, handler] { handler(*this); });
    }
}

namespace AssetSystem {

// Returns an empty text on success, otherwise the reason. The settings are checked before the disk
// is touched, and the lock is taken before the system is created, so a failure leaves g_System
// null and a later call can try again.
std::string Initialize(Settings settings) {
    if (g_System) return "the asset system is already initialised";
    if (settings.persistentDataPath.empty()) return "the persistent data path is empty";
    if (settings.publicKey.size() != Signing::PublicKeyBytes) return "the publisher key must be 32 bytes";
    // Written as a negation so that NaN is refused too.
    if (!(settings.timeoutScale > 0)) return "the time-out scale must be positive";
    // A write past a file size limit must fail with EFBIG, not end the process.
    struct sigaction current {};
    // A handler the application has installed itself is left in place; just the default action is
    // replaced.
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        std::signal(SIGXFSZ, SIG_IGN);

    const fs::path root = fs::path(settings.persistentDataPath) / "Packages";
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return "cannot create the data folder " + root.string() + ": " + ec.message();
    const fs::path lockPath = root / "lock";
    // The lock counts, not the file, which stays on disk afterwards. O_CLOEXEC keeps programs
    // started from here from inheriting the descriptor, which would hold the lock after this
    // process let go.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return ErrnoText("cannot open the lock file", lockPath);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close may change errno, so the value is saved for the test and put back for ErrnoText.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return "another process uses the data folder " + root.string();
        errno = error;
        return ErrnoText("cannot lock", lockPath);
    }
    auto services = std::make_shared<Services>();
    services->settings = std::move(settings);
    services->root = root;
    g_System = new System{std::move(services), fd, {}, nullptr};
    return {};
}

bool IsInitialized() {
    return g_System != nullptr;
}

void Destroy() {
    if (!g_System) return;
    System* system = g_System;
    // Cleared first, so a call that arrives during shutdown finds no system. The packages are
    // marked and the loops told to stop before the lock is given up, because another process can
    // take the folder from then on.
    g_System = nullptr;
    for (auto& [name, package] : system->packages) package->MarkDestroyed();
    system->services->stopped = true;
    system->services->loop.Stop();
    system->services->io.Stop();
    system->services->syncer.Stop();
    ::close(system->lockFd);
    delete system;
}

std::shared_ptr<ResourcePackage> TryGetPackage(const std::string& packageName) {
    if (!g_System) return nullptr;
    const auto it = g_System->packages.find(packageName);
    return it == g_System->packages.end() ? nullptr : it->second;
}

std::shared_ptr<ResourcePackage> CreatePackage(const std::string& packageName) {
    // The name becomes a folder below the data root, so an invalid one gives null, just as a
    // missing system does.
    if (!g_System || !Format::CheckName(packageName, "package name").empty()) return nullptr;
    auto& slot = g_System->packages[packageName];
    if (!slot) slot = std::make_shared<PackageImpl>(packageName, g_System->services);
    return slot;
}

void SetDefaultPackage(const std::shared_ptr<ResourcePackage>& package) {
    if (g_System) g_System->defaultPackage = package;
}

std::shared_ptr<ResourcePackage> DefaultPackage() {
    return g_System ? g_System->defaultPackage : nullptr;
}

void DestroyPackage(const std::string& packageName) {
    if (!g_System) return;
    const auto it = g_System->packages.find(packageName);
    if (it == g_System->packages.end()) return;
    // Holders of the package keep a valid object whose updates and loads now fail. Files on disk
    // stay, and CreatePackage with the same name afterwards gives a new package that must be
    // initialised again.
    it->second->MarkDestroyed();
    if (g_System->defaultPackage == it->second) g_System->defaultPackage = nullptr;
    g_System->packages.erase(it);
}

}  // namespace AssetSystem

}  // namespace Packages

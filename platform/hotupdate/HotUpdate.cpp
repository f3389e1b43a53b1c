#include "platform/hotupdate/HotUpdate.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/crashreport/CrashReport.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/EngineLog.h"
#include "platform/hotupdate/ModuleImage.h"
#include "platform/hotupdate/SupplementFormat.h"
#include "platform/packages/Signing.h"

namespace HotUpdate {
namespace {

using Hash = std::array<uint8_t, crypto_hash_sha256_BYTES>;

struct Runtime {
    std::mutex mutex;
    // Every module loaded in this process, by the hash of its bytes. glibc
    // knows a loaded object by its path, so each module keeps its memory file
    // (and with it its /proc/self/fd path) open for good: a reused path would
    // hand back the old module for new bytes.
    std::map<Hash, ModuleHandle> modules;
    // Set by a supplement built for another host build; refuses one load.
    bool refuseNextLoad = false;
};

Runtime& TheRuntime() {
    static Runtime runtime;
    return runtime;
}

Hash HashOf(std::span<const uint8_t> bytes) {
    [[maybe_unused]] static const int ready = sodium_init();
    Hash hash{};
    crypto_hash_sha256(hash.data(), bytes.data(), bytes.size());
    return hash;
}

// The memory file's name shows in the process's maps, so stack traces of the
// module name it.
int WriteMemoryFile(const std::string& fileName, std::span<const uint8_t> bytes) {
    // The kernel takes names of at most 249 bytes.
    const std::string name = fileName.empty() ? std::string("code-module") : fileName.substr(0, 200);
    const int fd = memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) throw HotUpdateError("Cannot load code module '" + fileName + "': " + std::strerror(errno));
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = errno;
            close(fd);
            throw HotUpdateError("Cannot load code module '" + fileName + "': " + std::strerror(error));
        }
        written += static_cast<size_t>(n);
    }
    // Nothing may change or cut the file under the mapped module.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

}  // namespace

LoadImageErrorCode LoadMetadataForAOTAssembly(std::span<const uint8_t> bytes, HomologousImageMode) {
    // Both modes check the same: a supplement holds no metadata of its own,
    // only what it was built against.
    const LoadImageErrorCode code = Supplement::Check(bytes);
    if (code == LoadImageErrorCode::DIGEST_DIFFERS) {
        Runtime& runtime = TheRuntime();
        std::lock_guard lock(runtime.mutex);
        runtime.refuseNextLoad = true;
    }
    return code;
}

ModuleHandle LoadModule(std::span<const uint8_t> bytes, const std::string& fileName) {
    Runtime& runtime = TheRuntime();
    std::lock_guard lock(runtime.mutex);
    if (runtime.refuseNextLoad) {
        runtime.refuseNextLoad = false;
        throw HotUpdateError("Code module '" + fileName +
                             "' refused: its metadata supplements were built for another build of this host");
    }

    // The signature trailer is not part of the module: the same code signed
    // again is the same module.
    const std::span<const uint8_t> body = Signing::CodeFileBody(bytes);
    const Hash hash = HashOf(body);
    // The same bytes loaded again give the module already loaded: its static
    // initialisers ran once, and its handle is the same.
    if (auto it = runtime.modules.find(hash); it != runtime.modules.end()) return it->second;

    const ModuleImage::Inspection image = ModuleImage::Inspect(body);
    if (!image.refusal.empty())
        throw HotUpdateError("Cannot load code module '" + fileName + "': " + image.refusal);

    const int fd = WriteMemoryFile(fileName, body);
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const std::string id = image.buildId.empty() ? Signing::ToHex(std::span(hash).first(8)) : image.buildId;
    void* native = nullptr;
    {
        // The module's static initialisers register its component types now.
        Engine::ComponentRegistry::ModuleScope scope("'" + fileName + "' (build " + id + ")");
        native = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!native) {
        const char* error = dlerror();
        close(fd);
        throw HotUpdateError("Cannot load code module '" + fileName +
                             "': " + (error ? error : "the loader gave no reason"));
    }

    ModuleHandle handle;
    handle.native = native;
    handle.fileName = fileName;
    handle.buildId = image.buildId;
    handle.contentVersion = image.contentVersion;
    runtime.modules.emplace(hash, handle);

    const std::string buildId = image.buildId.empty() ? "none" : image.buildId;
    const std::string contentVersion = image.contentVersion.empty() ? "none" : image.contentVersion;
    Engine::Debug::Log("Loaded code module " + fileName + " (build id " + buildId + ", content version " +
                       contentVersion + ")");
    // The module runs from a memory file whose path says nothing: reports say
    // which module it was.
    CrashReport::SetAttribute("code_module." + fileName,
                              "build id " + buildId + ", content version " + contentVersion);
    return handle;
}

}  // namespace HotUpdate

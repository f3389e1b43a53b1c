#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

// Code-module runtime: gameplay code modules loaded from bytes, and the
// metadata supplements that must match the running host. Main thread only.
namespace HotUpdate {

// Bytes that cannot be loaded, or a load refused after a supplement for
// another host build; the text says why (the loader's own text included).
class HotUpdateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class LoadImageErrorCode {
    OK = 0,
    BAD_IMAGE_FORMAT = 1,  // not a supplement, or damaged
    UNKNOWN_LIBRARY = 2,   // names a role or host library this host does not know
    DIGEST_DIFFERS = 3,    // built against another build of the host library
};

enum class HomologousImageMode { Consistent, SuperSet };

// Checks one metadata supplement against the running host. A DIGEST_DIFFERS
// answer makes the next LoadModule fail (for that load only).
LoadImageErrorCode LoadMetadataForAOTAssembly(std::span<const uint8_t> bytes, HomologousImageMode mode);

struct ModuleHandle {
    const void* native = nullptr;  // the loader's handle
    std::string fileName;
    // From the module's ELF notes (GNU build id as hex, the content-version
    // note's text); empty where the module has none.
    std::string buildId;
    std::string contentVersion;
    explicit operator bool() const { return native != nullptr; }
};

// Loads a shared library from bytes; its static initialisers register its
// component types. Never unloaded. The same bytes (a signature trailer
// aside) give the same handle and run nothing again. Logs the module's file
// name, build id and content version and adds them to crash reports.
// Throws HotUpdateError.
ModuleHandle LoadModule(std::span<const uint8_t> bytes, const std::string& fileName);

}  // namespace HotUpdate

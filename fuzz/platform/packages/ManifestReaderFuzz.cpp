// Any bytes go through the version-file reader, the manifest body reader and
// the signed-manifest reader. What the body reader accepts must write back to
// a body that reads to the same text, and its index must answer for every
// name it holds.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "platform/packages/ContentFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Packages::Format;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string version;
    if (ReadVersionFile(text, version).empty() && !CheckVersion(version).empty()) std::abort();

    static const uint8_t key[32] = {1, 2, 3};
    Manifest signedManifest;
    (void)ReadManifest(std::span(data, size), key, signedManifest);

    Manifest manifest;
    if (!ParseManifestBody(text, manifest).empty()) return 0;
    const std::string written = WriteManifestBody(manifest);
    Manifest again;
    if (!ParseManifestBody(written, again).empty() || WriteManifestBody(again) != written) std::abort();
    const IndexedManifest index(std::move(again));
    for (const auto& file : index.Data().Files) {
        if (index.FindFile(file.FileName) != &file) std::abort();
        if (!CheckName(file.FileName, "file").empty()) std::abort();
        for (const auto& asset : file.Assets)
            if (index.FindAsset(asset.AssetPath).file != &file) std::abort();
    }
    return 0;
}

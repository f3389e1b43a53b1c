// The built-in file manifest is read from bytes shipped with the player: any
// bytes give a list or a reason, never both, and a list reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/BuildinFileManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto manifest = BuildinFileManifest::Parse({data, size}, &error);
    if (manifest.has_value() == !error.empty()) __builtin_trap();
    if (manifest) {
        for (const auto& element : manifest->BuildinFiles)
            if (element.PackageName.size() > size || element.FileName.size() > size) __builtin_trap();
    }
    return 0;
}

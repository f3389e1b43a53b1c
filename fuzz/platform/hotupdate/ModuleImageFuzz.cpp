// Code modules arrive in the downloaded code package; their notes are read
// before anything loads them.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/hotupdate/ModuleImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto inspection = HotUpdate::ModuleImage::Inspect(std::span<const uint8_t>(data, size));
    if (inspection.contentVersion.size() > 128 || inspection.buildId.size() > 128) std::abort();
    return 0;
}

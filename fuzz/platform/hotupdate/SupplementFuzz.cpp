// Metadata supplements arrive in the downloaded code package.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/hotupdate/SupplementFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace S = HotUpdate::Supplement;
    const std::span<const uint8_t> bytes(data, size);
    const auto contents = S::Parse(bytes);
    const auto code = S::Check(bytes);
    // What parses writes back to the same bytes.
    if (contents && S::Write(*contents) != std::vector<uint8_t>(bytes.begin(), bytes.end())) std::abort();
    if (contents && code == HotUpdate::LoadImageErrorCode::BAD_IMAGE_FORMAT) std::abort();
    return 0;
}

/*
 * Round-trips the input as an updatable list, then looks up one value in the same bytes.
 */
#include "fuzz/framework/version_lists/FuzzVersionList.h"

using namespace VersionListFuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RoundTrip(Serializers().Updatable, data, size);
    Engine::IO::MemoryStream input{std::span<const uint8_t>(data, size)};
    std::any value;
    // Expected exceptions end the lookup quietly; its result is ignored.
    Cleanly([&] {
        static_cast<void>(Serializers().Updatable.TryGetValue(input, "InternalResourceVersion", value));
    });
    return 0;
}

/*
 * Round-trips the input through the ReadWrite serializer that Serializers() keeps between inputs.
 */
#include "fuzz/framework/version_lists/FuzzVersionList.h"

using namespace VersionListFuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RoundTrip(Serializers().ReadWrite, data, size);
    return 0;
}

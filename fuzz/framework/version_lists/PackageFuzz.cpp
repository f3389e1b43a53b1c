/*
 * Round-trips the input as a package version list, using a local serializer that is given the
 * version 0 and 1 callbacks once, on the first input.
 */
#include "fuzz/framework/version_lists/FuzzVersionList.h"

using namespace VersionListFuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PackageVersionListSerializer serializer = [] {
        PackageVersionListSerializer s;
        Register(s, Builtin::SerializePackageVersionListCallback_V0, Builtin::DeserializePackageVersionListCallback_V0,
                 Builtin::SerializePackageVersionListCallback_V1, Builtin::DeserializePackageVersionListCallback_V1);
        return s;
    }();
    RoundTrip(serializer, data, size);
    return 0;
}

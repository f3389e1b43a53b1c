#include "fuzz/framework/version_lists/FuzzVersionList.h"

using namespace VersionListFuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ReadWriteVersionListSerializer serializer = [] {
        ReadWriteVersionListSerializer s;
        RegisterLocal(s);
        return s;
    }();
    RoundTrip(serializer, data, size);
    return 0;
}

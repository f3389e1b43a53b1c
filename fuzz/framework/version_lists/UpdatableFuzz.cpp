#include "fuzz/framework/version_lists/FuzzVersionList.h"

using namespace VersionListFuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static UpdatableVersionListSerializer serializer = [] {
        UpdatableVersionListSerializer s;
        Register(s, Builtin::SerializeUpdatableVersionListCallback_V0,
                 Builtin::DeserializeUpdatableVersionListCallback_V0, Builtin::SerializeUpdatableVersionListCallback_V1,
                 Builtin::DeserializeUpdatableVersionListCallback_V1);
        s.RegisterTryGetValueCallback(0, Builtin::TryGetValueUpdatableVersionListCallback_V0);
        s.RegisterTryGetValueCallback(1, Builtin::TryGetValueUpdatableVersionListCallback_V1);
        return s;
    }();
    RoundTrip(serializer, data, size);
    Engine::IO::MemoryStream input{std::span<const uint8_t>(data, size)};
    std::any value;
    Cleanly([&] { serializer.TryGetValue(input, "InternalResourceVersion", value); });
    return 0;
}

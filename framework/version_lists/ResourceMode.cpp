#include "framework/version_lists/ResourceMode.h"

#include "framework/version_lists/BuiltinVersionListSerializer.h"

namespace Korvane::Resource {

void RegisterVersionListCallbacks(ResourceMode mode, const VersionListSerializers& serializers) {
    using Builtin = BuiltinVersionListSerializer;
    switch (mode) {
        case ResourceMode::Package: {
            auto& package = serializers.Package;
            package.RegisterDeserializeCallback(0, Builtin::DeserializePackageVersionListCallback_V0);
            package.RegisterDeserializeCallback(1, Builtin::DeserializePackageVersionListCallback_V1);
            break;
        }
        case ResourceMode::Updatable: {
            auto& updatable = serializers.Updatable;
            updatable.RegisterDeserializeCallback(0, Builtin::DeserializeUpdatableVersionListCallback_V0);
            updatable.RegisterDeserializeCallback(1, Builtin::DeserializeUpdatableVersionListCallback_V1);
            updatable.RegisterTryGetValueCallback(0, Builtin::TryGetValueUpdatableVersionListCallback_V0);
            updatable.RegisterTryGetValueCallback(1, Builtin::TryGetValueUpdatableVersionListCallback_V1);
            auto& readOnly = serializers.ReadOnly;
            readOnly.RegisterDeserializeCallback(0, Builtin::DeserializeLocalVersionListCallback_V0);
            readOnly.RegisterDeserializeCallback(1, Builtin::DeserializeLocalVersionListCallback_V1);
            auto& readWrite = serializers.ReadWrite;
            readWrite.RegisterSerializeCallback(0, Builtin::SerializeLocalVersionListCallback_V0);
            readWrite.RegisterSerializeCallback(1, Builtin::SerializeLocalVersionListCallback_V1);
            readWrite.RegisterDeserializeCallback(0, Builtin::DeserializeLocalVersionListCallback_V0);
            readWrite.RegisterDeserializeCallback(1, Builtin::DeserializeLocalVersionListCallback_V1);
            break;
        }
        default:
            break;
    }
}

void RegisterAllVersionListCallbacks(const VersionListSerializers& serializers) {
    using Builtin = BuiltinVersionListSerializer;
    auto& package = serializers.Package;
    package.RegisterSerializeCallback(0, Builtin::SerializePackageVersionListCallback_V0);
    package.RegisterSerializeCallback(1, Builtin::SerializePackageVersionListCallback_V1);
    package.RegisterDeserializeCallback(0, Builtin::DeserializePackageVersionListCallback_V0);
    package.RegisterDeserializeCallback(1, Builtin::DeserializePackageVersionListCallback_V1);
    auto& updatable = serializers.Updatable;
    updatable.RegisterSerializeCallback(0, Builtin::SerializeUpdatableVersionListCallback_V0);
    updatable.RegisterSerializeCallback(1, Builtin::SerializeUpdatableVersionListCallback_V1);
    updatable.RegisterDeserializeCallback(0, Builtin::DeserializeUpdatableVersionListCallback_V0);
    updatable.RegisterDeserializeCallback(1, Builtin::DeserializeUpdatableVersionListCallback_V1);
    updatable.RegisterTryGetValueCallback(0, Builtin::TryGetValueUpdatableVersionListCallback_V0);
    updatable.RegisterTryGetValueCallback(1, Builtin::TryGetValueUpdatableVersionListCallback_V1);
    for (KorvaneSerializer<LocalVersionList>* local :
         {static_cast<KorvaneSerializer<LocalVersionList>*>(&serializers.ReadOnly),
          static_cast<KorvaneSerializer<LocalVersionList>*>(&serializers.ReadWrite)}) {
        local->RegisterSerializeCallback(0, Builtin::SerializeLocalVersionListCallback_V0);
        local->RegisterSerializeCallback(1, Builtin::SerializeLocalVersionListCallback_V1);
        local->RegisterDeserializeCallback(0, Builtin::DeserializeLocalVersionListCallback_V0);
        local->RegisterDeserializeCallback(1, Builtin::DeserializeLocalVersionListCallback_V1);
    }
}

}  // namespace Korvane::Resource

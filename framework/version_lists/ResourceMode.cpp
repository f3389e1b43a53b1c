/*
 * Binds the static callbacks of BuiltinVersionListSerializer to serializers that the caller owns,
 * keyed by format version 0 or 1. Each helper in the unnamed namespace covers one list type in one
 * direction, and the two public functions differ in which helpers they run on which serializer.
 * The serializers arrive as references, so the registrations land in the caller's own objects.
 */
#include "framework/version_lists/ResourceMode.h"

#include "framework/version_lists/BuiltinVersionListSerializer.h"

namespace Korvane::Resource {
namespace {

using Builtin = BuiltinVersionListSerializer;
using LocalSerializer = KorvaneSerializer<LocalVersionList>;

void PackageReaders(PackageVersionListSerializer& s) {
    s.RegisterDeserializeCallback(0, Builtin::DeserializePackageVersionListCallback_V0);
    s.RegisterDeserializeCallback(1, Builtin::DeserializePackageVersionListCallback_V1);
}
void PackageWriters(PackageVersionListSerializer& s) {
    s.RegisterSerializeCallback(0, Builtin::SerializePackageVersionListCallback_V0);
    s.RegisterSerializeCallback(1, Builtin::SerializePackageVersionListCallback_V1);
}
// This kind also takes single-value callbacks, registered for the same two versions as the full
// readers.
void UpdatableReaders(UpdatableVersionListSerializer& s) {
    s.RegisterDeserializeCallback(0, Builtin::DeserializeUpdatableVersionListCallback_V0);
    s.RegisterDeserializeCallback(1, Builtin::DeserializeUpdatableVersionListCallback_V1);
    s.RegisterTryGetValueCallback(0, Builtin::TryGetValueUpdatableVersionListCallback_V0);
    s.RegisterTryGetValueCallback(1, Builtin::TryGetValueUpdatableVersionListCallback_V1);
}
void UpdatableWriters(UpdatableVersionListSerializer& s) {
    s.RegisterSerializeCallback(0, Builtin::SerializeUpdatableVersionListCallback_V0);
    s.RegisterSerializeCallback(1, Builtin::SerializeUpdatableVersionListCallback_V1);
}
// Takes the common base, so one helper serves both the read-only and the read-write serializer.
void LocalReaders(LocalSerializer& s) {
    s.RegisterDeserializeCallback(0, Builtin::DeserializeLocalVersionListCallback_V0);
    s.RegisterDeserializeCallback(1, Builtin::DeserializeLocalVersionListCallback_V1);
}
// Version 1 last, so it is the latest writer.
void LocalWriters(LocalSerializer& s) {
    s.RegisterSerializeCallback(0, Builtin::SerializeLocalVersionListCallback_V0);
    s.RegisterSerializeCallback(1, Builtin::SerializeLocalVersionListCallback_V1);
}

}  // namespace

void RegisterVersionListCallbacks(ResourceMode mode, const VersionListSerializers& serializers) {
    switch (mode) {
        case ResourceMode::Package:
            PackageReaders(serializers.Package);
            break;
        case ResourceMode::Updatable:
            UpdatableReaders(serializers.Updatable);
            LocalReaders(serializers.ReadOnly);
            LocalWriters(serializers.ReadWrite);
            LocalReaders(serializers.ReadWrite);
            break;
        // Unspecified, or a value outside the enum, ends here without an error and leaves the
        // serializers as they were.
        default:
            break;
    }
}

// Here the package and updatable lists get writers too; RegisterVersionListCallbacks gives those
// two kinds readers only.
void RegisterAllVersionListCallbacks(const VersionListSerializers& serializers) {
    PackageWriters(serializers.Package);
    PackageReaders(serializers.Package);
    UpdatableWriters(serializers.Updatable);
    UpdatableReaders(serializers.Updatable);
    // The two serializers are distinct classes, so the casts to their shared base give the braced
    // list a single element type to loop over.
    for (LocalSerializer* local : {static_cast<LocalSerializer*>(&serializers.ReadOnly),
                                   static_cast<LocalSerializer*>(&serializers.ReadWrite)}) {
        LocalWriters(*local);
        LocalReaders(*local);
    }
}

}  // namespace Korvane::Resource

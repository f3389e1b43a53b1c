#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <cstdint>

#include "framework/version_lists/VersionListSerializers.h"

namespace Korvane::Resource {

enum class ResourceMode : uint8_t {
    Unspecified = 0,
    Package = 1,
    Updatable = 2,
};

// The version-list serializers a resource manager reads and writes through.
struct VersionListSerializers {
    PackageVersionListSerializer& Package;
    UpdatableVersionListSerializer& Updatable;
    ReadOnlyVersionListSerializer& ReadOnly;
    ReadWriteVersionListSerializer& ReadWrite;
};

// Registers the format version 0 and 1 callbacks that a resource mode needs:
// the package reader in package mode; the updatable readers and single-value
// readers, the read-only reader and the read-write writers and readers in
// updatable mode (so the read-write list is always written in version 1);
// nothing in any other mode. The resource component calls this after handing
// the mode to its resource manager.
void RegisterVersionListCallbacks(ResourceMode mode, const VersionListSerializers& serializers);

// Registers every writer, reader and single-value reader of both format
// versions on all four kinds: for tools that make and inspect any list file.
void RegisterAllVersionListCallbacks(const VersionListSerializers& serializers);

// The four serializers with every callback registered.
struct AllVersionListSerializers {
    PackageVersionListSerializer Package;
    UpdatableVersionListSerializer Updatable;
    ReadOnlyVersionListSerializer ReadOnly;
    ReadWriteVersionListSerializer ReadWrite;

    AllVersionListSerializers() {
        RegisterAllVersionListCallbacks({Package, Updatable, ReadOnly, ReadWrite});
    }
};

}  // namespace Korvane::Resource

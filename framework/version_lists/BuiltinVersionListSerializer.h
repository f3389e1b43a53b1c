#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <any>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ByteStream.h"
#include "framework/version_lists/VersionLists.h"

namespace Korvane::Resource {

// Body writers, readers and single-value readers of format versions 0 and 1,
// registered with the list-kind serializers. They share static buffers: main
// thread only, one at a time.
class BuiltinVersionListSerializer {
public:
    BuiltinVersionListSerializer() = delete;

    static constexpr int32_t CachedHashBytesLength = 4;
    static constexpr std::string_view DefaultExtension = "dat";

    // Format version 0: fixed-width numbers, assets stored by name under the
    // resource that holds them.
    static bool SerializePackageVersionListCallback_V0(Engine::IO::BinaryWriter& writer,
                                                       const PackageVersionList& versionList);
    static PackageVersionList DeserializePackageVersionListCallback_V0(Engine::IO::BinaryReader& reader);
    static bool SerializeUpdatableVersionListCallback_V0(Engine::IO::BinaryWriter& writer,
                                                         const UpdatableVersionList& versionList);
    static UpdatableVersionList DeserializeUpdatableVersionListCallback_V0(Engine::IO::BinaryReader& reader);
    static bool TryGetValueUpdatableVersionListCallback_V0(Engine::IO::BinaryReader& reader,
                                                           std::string_view key, std::any& value);
    static bool SerializeLocalVersionListCallback_V0(Engine::IO::BinaryWriter& writer,
                                                     const LocalVersionList& versionList);
    static LocalVersionList DeserializeLocalVersionListCallback_V0(Engine::IO::BinaryReader& reader);

    // Format version 1: 7-bit encoded numbers, one asset table by index.
    static bool SerializePackageVersionListCallback_V1(Engine::IO::BinaryWriter& writer,
                                                       const PackageVersionList& versionList);
    static PackageVersionList DeserializePackageVersionListCallback_V1(Engine::IO::BinaryReader& reader);
    static bool SerializeUpdatableVersionListCallback_V1(Engine::IO::BinaryWriter& writer,
                                                         const UpdatableVersionList& versionList);
    static UpdatableVersionList DeserializeUpdatableVersionListCallback_V1(Engine::IO::BinaryReader& reader);
    static bool TryGetValueUpdatableVersionListCallback_V1(Engine::IO::BinaryReader& reader,
                                                           std::string_view key, std::any& value);
    static bool SerializeLocalVersionListCallback_V1(Engine::IO::BinaryWriter& writer,
                                                     const LocalVersionList& versionList);
    static LocalVersionList DeserializeLocalVersionListCallback_V1(Engine::IO::BinaryReader& reader);

    // Writers draw a new random file key for every file. A tool that must
    // reproduce a file sets a fixed key here; std::nullopt returns to random
    // keys.
    static void UseFixedFileKey(std::optional<std::array<uint8_t, 4>> key) noexcept;

private:
    friend struct VersionListBody;

    static std::array<uint8_t, CachedHashBytesLength> s_CachedHashBytes;
    static std::optional<std::array<uint8_t, CachedHashBytesLength>> s_FixedFileKey;
};

}  // namespace Korvane::Resource

/*
 * Holds the file-key state that the body writers of versions 0 and 1 share, and reads one value,
 * the internal resource version, from the start of an updatable list without decoding the rest.
 * The two callbacks use one template and differ only in the number reader they hand it:
 * fixed-width for version 0, 7-bit encoded for version 1.
 */
#include "framework/version_lists/BuiltinVersionListSerializer.h"

#include "framework/version_lists/VersionListBody.h"

namespace Korvane::Resource {

std::array<uint8_t, BuiltinVersionListSerializer::CachedHashBytesLength>
    BuiltinVersionListSerializer::s_CachedHashBytes{};
std::optional<std::array<uint8_t, BuiltinVersionListSerializer::CachedHashBytesLength>>
    BuiltinVersionListSerializer::s_FixedFileKey;

void BuiltinVersionListSerializer::UseFixedFileKey(std::optional<std::array<uint8_t, 4>> key) noexcept {
    s_FixedFileKey = key;
}

namespace {

// Skips the file key and the game version without decoding them and reads
// the internal resource version that follows.
template <class ReadNumber>
bool TryGetInternalResourceVersion(Engine::IO::BinaryReader& reader, std::string_view key, std::any& value,
                                   ReadNumber readNumber) {
    // Cleared before the key is compared, so a caller that gets false holds an empty value and not
    // one left from an earlier call.
    value.reset();
    if (key != "InternalResourceVersion") return false;
    Engine::IO::Stream& stream = reader.BaseStream();
    stream.Position(stream.Position() + BuiltinVersionListSerializer::CachedHashBytesLength);
    const uint8_t gameVersionLength = reader.ReadByte();
    stream.Position(stream.Position() + gameVersionLength);
    // The any holds exactly an int32_t; std::any_cast has to ask for that type.
    value = int32_t{readNumber(reader)};
    return true;
}

}  // namespace

bool BuiltinVersionListSerializer::TryGetValueUpdatableVersionListCallback_V0(
    Engine::IO::BinaryReader& reader, std::string_view key, std::any& value) {
    return TryGetInternalResourceVersion(reader, key, value,
                                         [](Engine::IO::BinaryReader& r) { return r.ReadInt32(); });
}

bool BuiltinVersionListSerializer::TryGetValueUpdatableVersionListCallback_V1(
    Engine::IO::BinaryReader& reader, std::string_view key, std::any& value) {
    return TryGetInternalResourceVersion(reader, key, value, BinaryExtension::Read7BitEncodedInt32);
}

}  // namespace Korvane::Resource

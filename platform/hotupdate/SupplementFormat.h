#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hotupdate/HotUpdate.h"

// Metadata supplements: one per role of Content::AOTMetaAssemblyFiles, each
// naming its role, the host library that fills it and that library's
// interface digest. docs/content-formats.md describes the bytes. This part has
// no loader in it, so the content build links it as it is.
namespace HotUpdate::Supplement {

inline constexpr std::string_view Magic = "VMMETA";
inline constexpr uint8_t FormatVersion = 1;
inline constexpr size_t DigestBytes = 32;
using Digest = std::array<uint8_t, DigestBytes>;

struct Contents {
    std::string roleFileName;
    std::string library;  // empty for a placeholder role
    Digest digest{};
    bool operator==(const Contents&) const = default;
};

// A role as the running host fills it.
struct HostRole {
    std::string_view fileName;
    std::string_view library;
    Digest digest;
};

// The running host's roles, in the order of Content::AOTMetaAssemblyFiles.
const std::vector<HostRole>& HostRoles();
// The role of that file name, or null.
const HostRole* FindHostRole(std::string_view roleFileName);

// The digest every placeholder role carries.
const Digest& PlaceholderDigest();

// The supplement of role `roleIndex` (0-based, into AOTMetaAssemblyFiles)
// for the running host. Throws std::out_of_range for another index.
std::vector<uint8_t> Write(size_t roleIndex);
// Any contents (tests, other host builds). Throws std::invalid_argument for
// a name longer than 255 bytes.
std::vector<uint8_t> Write(const Contents& contents);

// The contents of a well-formed supplement (no signature trailer), else nothing.
std::optional<Contents> Parse(std::span<const uint8_t> bytes);

// Checks a supplement against the running host; a signature trailer at
// its end is ignored.
LoadImageErrorCode Check(std::span<const uint8_t> bytes);

}  // namespace HotUpdate::Supplement

#pragma once

#include <cstddef>

// The generated table of the running host's roles (HostDigests.cpp): one
// entry per entry of Content::AOTMetaAssemblyFiles, in that order.
namespace HotUpdate::Supplement::Detail {

struct HostRoleText {
    const char* fileName;
    // Target name of the host library that fills the role; empty for a placeholder.
    const char* library;
    // SHA-256 of the library's public headers, 64 lower-case hex digits.
    const char* digestHex;
};

extern const HostRoleText HostRoleTable[];
extern const size_t HostRoleCount;

}  // namespace HotUpdate::Supplement::Detail

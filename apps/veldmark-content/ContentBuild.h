#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "apps/veldmark-content/ContentSource.h"

namespace ContentBuild {

// Below OUT: the content server tree and the application's built-in resources.
inline constexpr const char* ServerTreeFolder = "content";
inline constexpr const char* BuiltinFolder = "builtin";

inline constexpr const char* DefaultAppVersion = "v1.0.4";

struct BuildOptions {
    std::filesystem::path source;
    std::filesystem::path out;
    std::vector<uint8_t> secretKey;  // Ed25519, 64 bytes
    std::string appVersion = DefaultAppVersion;
    // Manifest sequence number; by default one above the build in OUT.
    std::optional<uint64_t> sequence;
};

struct BuildResult {
    uint64_t sequence = 0;
    size_t packages = 0;
    size_t files = 0;
};

// Builds everything into a temporary folder beside OUT and moves it into
// place only when every step succeeded; OUT is replaced only when it is
// missing, empty or an earlier build. Throws BuildError naming the file.
BuildResult Build(const BuildOptions& options);

}  // namespace ContentBuild

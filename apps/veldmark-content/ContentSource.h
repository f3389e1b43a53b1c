#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// The source description of a content build: the file "content.json" in the
// source folder, naming every package and its files (see
// docs/content-formats.md).
namespace ContentBuild {

inline constexpr const char* DescriptionFileName = "content.json";

// A refused input or a failed step: the file it concerns and the reason.
class BuildError : public std::runtime_error {
public:
    BuildError(std::string file, std::string reason)
        : std::runtime_error(file + ": " + reason), m_File(std::move(file)), m_Reason(std::move(reason)) {}
    const std::string& File() const noexcept { return m_File; }
    const std::string& Reason() const noexcept { return m_Reason; }

private:
    std::string m_File;
    std::string m_Reason;
};

struct SourceFile {
    std::string name;       // the file's name in the package (payload file name)
    std::string source;     // path below the source folder ("/" separated)
    std::string assetPath;  // "Assets/…"
    std::string address;    // short name; empty for none
    std::vector<std::string> tags;
    bool isScene = false;
    bool buildin = false;  // shipped with the application
    // A metadata supplement the build writes for the host it was built with
    // (no source file).
    bool supplement = false;
};

struct SourcePackage {
    std::string name;
    std::vector<SourceFile> files;
};

struct SourceDescription {
    std::vector<SourcePackage> packages;
};

// Reads and checks the description of `sourceFolder`: everything the player
// would refuse is refused here with a BuildError. Source files are checked to
// exist, not read.
SourceDescription ReadDescription(const std::filesystem::path& sourceFolder);
// The same for a description text; `where` names it in errors.
SourceDescription ParseDescription(std::string_view text, const std::string& where);

// A name the package system accepts: one path segment of 1 to 255 bytes, no
// "/", "\", "..", NUL or other control character, not ".".
bool IsSafeFileName(std::string_view name);
// "/"-separated segments that are each a safe file name.
bool IsSafeRelativePath(std::string_view path);

}  // namespace ContentBuild

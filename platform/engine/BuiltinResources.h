#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The application's built-in resources: a folder shipped with the player,
// one file per resource (the resource named N is the file N there). Each
// package's shipped files live below it in Content::RootFolderName:
//   <folder>/<RootFolderName>/<package>/<file name>
// Safe to call from any thread; set the folder before the first reader.
namespace Engine::BuiltinResources {

// Empty restores the default: "builtin" beside the running executable.
void SetFolder(std::string path);
std::string Folder();

// A name that stays inside its folder: not empty, at most 255 bytes, no
// "/", "\", "..", NUL or other control character, not ".".
bool IsSafeName(std::string_view name);

// The resource's bytes; none when the name is unsafe or the file is absent
// or unreadable.
std::optional<std::vector<uint8_t>> Load(std::string_view name);

// Where a shipped file of a package would be; none when either name is
// unsafe. Does not look at the disk.
std::optional<std::string> ShippedFilePath(std::string_view packageName, std::string_view fileName);

}  // namespace Engine::BuiltinResources

#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The list of files shipped inside the application, written by the content
// build into the built-in resource "BuildinFileManifest" as
//   {"BuildinFiles":[{"PackageName":"…","FileName":"…","FileCRC32":"…"}]}
class BuildinFileManifest {
public:
    // One file shipped inside the application.
    struct Element {
        std::string PackageName;
        std::string FileName;
        // zlib's CRC-32 as 8 lower-case hex digits, as in the package manifests.
        std::string FileCRC32;
        bool operator==(const Element&) const = default;
    };

    std::vector<Element> BuildinFiles;

    // None, with the reason in *error, unless the bytes are a JSON object
    // whose "BuildinFiles" (absent: no files) is an array of objects with
    // the three members as strings. Other members are ignored.
    static std::optional<BuildinFileManifest> Parse(std::span<const uint8_t> bytes,
                                                    std::string* error = nullptr);

    // From the built-in resource; none when it is absent or unreadable (the
    // latter logged as a warning).
    static std::optional<BuildinFileManifest> Load();
};

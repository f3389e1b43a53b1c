#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "launcher/BuildinFileManifest.h"
#include "platform/packages/AssetPackages.h"
#include "platform/packages/ContentNames.h"

namespace BuildinFilesDetail {
// Tests only: forgets the index so the next question builds it again.
void ResetForTests();
}  // namespace BuildinFilesDetail

class BuildinFilesDefine {
public:
    static inline const std::string RootFolderName{Content::RootFolderName};
};

// The index of the files shipped inside the application, built once per
// process from the built-in resource "BuildinFileManifest" on the first
// question. Not locked: the package system asks one question at a time.
class BuildinFilesHelper {
public:
    // The manifest lists one file name twice for a package (a content-build
    // defect). The entries before it stay indexed.
    class DuplicateEntryError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    class PackageQuery {
    public:
        PackageQuery() { Elements.reserve(1000); }
        std::unordered_map<std::string, BuildinFileManifest::Element> Elements;
    };

    // Throws DuplicateEntryError, once per process, from the index build.
    static void Init();
    static bool FileExists(const std::string& packageName, const std::string& fileName,
                           const std::string& fileCRC);

private:
    friend void BuildinFilesDetail::ResetForTests();

    // Set before the manifest is read: a failed build is never retried.
    static inline bool _isInit = false;
    static std::unordered_map<std::string, PackageQuery> _packages;
};

// The built-in file query the package flow hands to the package system.
class GameQueryServices : public Packages::IBuildinQueryServices {
public:
    // When set, a file counts as shipped only if its CRC text matches too.
    static inline bool CompareFileCRC = false;

    bool Query(const std::string& packageName, const std::string& fileName,
               const std::string& fileCRC) override;
};

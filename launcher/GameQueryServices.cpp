/*
 * Answers whether a file ships inside the application, using a map from package name to file name
 * to manifest element. The first question builds the map through Init, and later ones only look it
 * up.
 */
#include "launcher/GameQueryServices.h"

std::unordered_map<std::string, BuildinFilesHelper::PackageQuery> BuildinFilesHelper::_packages = [] {
    std::unordered_map<std::string, PackageQuery> packages;
    packages.reserve(10);
    return packages;
}();

void BuildinFilesHelper::Init() {
    if (_isInit) return;
    _isInit = true;
    auto manifest = BuildinFileManifest::Load();
    // Without a manifest the index stays empty and the answer is false for each file.
    if (!manifest) return;
    for (auto& element : manifest->BuildinFiles) {
        auto& elements = _packages[element.PackageName].Elements;
        // The same file name in two packages is no duplicate, since each package has its own map.
        auto [at, added] = elements.try_emplace(element.FileName, element);
        if (!added)
            throw DuplicateEntryError("BuildinFileManifest lists the file \"" + element.FileName +
                                      "\" of package \"" + element.PackageName + "\" twice");
    }
}

bool BuildinFilesHelper::FileExists(const std::string& packageName, const std::string& fileName,
                                    const std::string& fileCRC) {
    if (!_isInit) Init();
    auto package = _packages.find(packageName);
    if (package == _packages.end()) return false;
    auto element = package->second.Elements.find(fileName);
    if (element == package->second.Elements.end()) return false;
    // The CRC is compared as text, so upper-case digits would not match lower-case ones.
    return !GameQueryServices::CompareFileCRC || element->second.FileCRC32 == fileCRC;
}

bool GameQueryServices::Query(const std::string& packageName, const std::string& fileName,
                              const std::string& fileCRC) {
    return BuildinFilesHelper::FileExists(packageName, fileName, fileCRC);
}

void BuildinFilesDetail::ResetForTests() {
    BuildinFilesHelper::_isInit = false;
    BuildinFilesHelper::_packages.clear();
}

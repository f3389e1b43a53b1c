#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/core/LoadResourceCallbacks.h"

namespace Korvane::Resource {

struct ResourceReadResult {
    LoadResourceStatus status = LoadResourceStatus::NotExist;
    std::vector<uint8_t> bytes;
    std::string errorMessage;
};

// Where the resource module's files come from: a content folder, the files
// of a package list, or a package of the asset package system. Asset names are relative paths with "/"
// separators; the resource module has refused unsafe names before it asks.
class IResourceSource {
public:
    virtual ~IResourceSource() = default;
    virtual bool Exists(const std::string& assetName) = 0;
    // Success with the whole file, NotExist for a missing file, AssetError
    // for one that cannot be read.
    virtual ResourceReadResult Read(const std::string& assetName) = 0;
    // The read behind a load: `done` gets the result once, on the main
    // thread, at once or on a later frame (a source over asynchronous
    // storage). By default Read, answered at once.
    virtual void ReadAsync(const std::string& assetName,
                           std::function<void(ResourceReadResult)>
                               done) {  // NOLINT(performance-unnecessary-value-param): overrides keep it
        done(Read(assetName));
    }
    // Whether an asset loads as raw bytes: by default a name ending in ".bytes".
    virtual bool IsBinary(const std::string& assetName) const { return assetName.ends_with(".bytes"); }
};

// Files below one folder.
class FolderResourceSource : public IResourceSource {
public:
    explicit FolderResourceSource(std::filesystem::path folder);
    bool Exists(const std::string& assetName) override;
    ResourceReadResult Read(const std::string& assetName) override;

private:
    std::filesystem::path m_Folder;
};

// A relative path that stays inside its folder: not empty, no leading "/",
// no "\", no NUL, no "." or ".." segment and no empty segment.
bool IsSafeAssetName(const std::string& assetName);

}  // namespace Korvane::Resource

/*
 * Checks asset names and reads whole files below one folder. The folder source joins folder and
 * name without checking the name, so IsSafeAssetName has to pass first. Read puts a missing or
 * unreadable file into the result's status and message and leaves the bytes empty then.
 */
#include "platform/kit/ResourceSource.h"

#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

#include "framework/core/Utility.h"

namespace Korvane::Resource {

bool IsSafeAssetName(const std::string& assetName) {
    // The explicit length 2 makes the NUL part of the searched set; without it the view would end
    // before it.
    if (assetName.empty() || assetName.find_first_of(std::string_view("\\\0", 2)) != std::string::npos) {
        return false;
    }
    size_t start = 0;
    for (;;) {
        const size_t end = assetName.find('/', start);
        const std::string_view segment = std::string_view(assetName).substr(
            start, end == std::string::npos ? std::string::npos : end - start);
        // "a/../b" fails at its second segment, "/a" at an empty first one and "a/" at an empty
        // last one.
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

FolderResourceSource::FolderResourceSource(std::filesystem::path folder) : m_Folder(std::move(folder)) {}

bool FolderResourceSource::Exists(const std::string& assetName) {
    std::error_code error;
    return std::filesystem::is_regular_file(m_Folder / assetName, error);
}

ResourceReadResult FolderResourceSource::Read(const std::string& assetName) {
    const std::filesystem::path path = m_Folder / assetName;
    ResourceReadResult result;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        result.status = LoadResourceStatus::NotExist;
        result.errorMessage = Utility::Text::Format("Can not find asset '{0}'.", assetName);
        return result;
    }
    std::ifstream file;
    // A folder exists but is never opened, so it ends as AssetError, not NotExist.
    if (std::filesystem::is_regular_file(path, error)) file.open(path, std::ios::binary);
    if (file.is_open()) {
        result.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (!file.bad()) {
            result.status = LoadResourceStatus::Success;
            return result;
        }
    }
    result.bytes.clear();
    result.status = LoadResourceStatus::AssetError;
    result.errorMessage = Utility::Text::Format("Can not read asset '{0}'.", assetName);
    return result;
}

}  // namespace Korvane::Resource

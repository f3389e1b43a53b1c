#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Korvane::Resource {

enum class HasAssetResult : uint8_t { NotExist = 0, Asset = 1, Binary = 2 };

// The names appear in the data services' failure messages.
enum class LoadResourceStatus : uint8_t {
    Success = 0,
    NotReady = 1,
    NotExist = 2,
    DependencyError = 3,
    TypeError = 4,
    AssetError = 5,
};

// The enumeration's name ("NotExist"), or the number for a value without one.
std::string ToString(HasAssetResult value);
std::string ToString(LoadResourceStatus value);

// A whole binary asset, shared with whoever keeps slices of it.
using BinaryData = std::shared_ptr<const std::vector<uint8_t>>;

// The asset of a text asset load is a std::shared_ptr<const std::string>
// in the std::any. User data comes back exactly as it was passed in.
using LoadAssetSuccessCallback = std::function<void(const std::string& assetName, const std::any& asset,
                                                    float duration, const std::any& userData)>;
using LoadAssetFailureCallback =
    std::function<void(const std::string& assetName, LoadResourceStatus status,
                       const std::string& errorMessage, const std::any& userData)>;
using LoadAssetUpdateCallback =
    std::function<void(const std::string& assetName, float progress, const std::any& userData)>;
using LoadAssetDependencyAssetCallback =
    std::function<void(const std::string& assetName, const std::string& dependencyAssetName,
                       int32_t loadedCount, int32_t totalCount, const std::any& userData)>;
using LoadBinarySuccessCallback =
    std::function<void(const std::string& binaryAssetName, const BinaryData& binaryBytes, float duration,
                       const std::any& userData)>;
using LoadBinaryFailureCallback =
    std::function<void(const std::string& binaryAssetName, LoadResourceStatus status,
                       const std::string& errorMessage, const std::any& userData)>;

// The callbacks of asset loads; immutable, so one set serves every load.
class LoadAssetCallbacks {
public:
    // "Load asset success callback is invalid." without a success callback.
    explicit LoadAssetCallbacks(Resource::LoadAssetSuccessCallback loadAssetSuccessCallback);
    LoadAssetCallbacks(Resource::LoadAssetSuccessCallback loadAssetSuccessCallback,
                       Resource::LoadAssetFailureCallback loadAssetFailureCallback);
    LoadAssetCallbacks(Resource::LoadAssetSuccessCallback loadAssetSuccessCallback,
                       Resource::LoadAssetUpdateCallback loadAssetUpdateCallback);
    LoadAssetCallbacks(Resource::LoadAssetSuccessCallback loadAssetSuccessCallback,
                       Resource::LoadAssetDependencyAssetCallback loadAssetDependencyAssetCallback);
    LoadAssetCallbacks(Resource::LoadAssetSuccessCallback loadAssetSuccessCallback,
                       Resource::LoadAssetFailureCallback loadAssetFailureCallback,
                       Resource::LoadAssetUpdateCallback loadAssetUpdateCallback);
    LoadAssetCallbacks(Resource::LoadAssetSuccessCallback loadAssetSuccessCallback,
                       Resource::LoadAssetFailureCallback loadAssetFailureCallback,
                       Resource::LoadAssetDependencyAssetCallback loadAssetDependencyAssetCallback);
    LoadAssetCallbacks(Resource::LoadAssetSuccessCallback loadAssetSuccessCallback,
                       Resource::LoadAssetFailureCallback loadAssetFailureCallback,
                       Resource::LoadAssetUpdateCallback loadAssetUpdateCallback,
                       Resource::LoadAssetDependencyAssetCallback loadAssetDependencyAssetCallback);

    const Resource::LoadAssetSuccessCallback& LoadAssetSuccessCallback() const noexcept {
        return m_LoadAssetSuccessCallback;
    }
    const Resource::LoadAssetFailureCallback& LoadAssetFailureCallback() const noexcept {
        return m_LoadAssetFailureCallback;
    }
    const Resource::LoadAssetUpdateCallback& LoadAssetUpdateCallback() const noexcept {
        return m_LoadAssetUpdateCallback;
    }
    const Resource::LoadAssetDependencyAssetCallback& LoadAssetDependencyAssetCallback() const noexcept {
        return m_LoadAssetDependencyAssetCallback;
    }

private:
    Resource::LoadAssetSuccessCallback m_LoadAssetSuccessCallback;
    Resource::LoadAssetFailureCallback m_LoadAssetFailureCallback;
    Resource::LoadAssetUpdateCallback m_LoadAssetUpdateCallback;
    Resource::LoadAssetDependencyAssetCallback m_LoadAssetDependencyAssetCallback;
};

// The callbacks of binary loads.
class LoadBinaryCallbacks {
public:
    // "Load binary success callback is invalid." without a success callback.
    explicit LoadBinaryCallbacks(Resource::LoadBinarySuccessCallback loadBinarySuccessCallback);
    LoadBinaryCallbacks(Resource::LoadBinarySuccessCallback loadBinarySuccessCallback,
                        Resource::LoadBinaryFailureCallback loadBinaryFailureCallback);

    const Resource::LoadBinarySuccessCallback& LoadBinarySuccessCallback() const noexcept {
        return m_LoadBinarySuccessCallback;
    }
    const Resource::LoadBinaryFailureCallback& LoadBinaryFailureCallback() const noexcept {
        return m_LoadBinaryFailureCallback;
    }

private:
    Resource::LoadBinarySuccessCallback m_LoadBinarySuccessCallback;
    Resource::LoadBinaryFailureCallback m_LoadBinaryFailureCallback;
};

}  // namespace Korvane::Resource

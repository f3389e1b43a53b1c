/*
 * Turns the two resource result enums into text and builds the callback sets that a load request
 * carries. Each shorter constructor forwards to the longest one of its class, with nullptr in
 * place of the callbacks it was not given. That longest constructor stores everything and refuses
 * an empty success callback, so the rule holds whichever overload is used. The other callbacks may
 * stay empty, and code that reads them must expect that.
 */
#include "framework/core/LoadResourceCallbacks.h"

#include <utility>

#include "framework/core/KorvaneException.h"

namespace Korvane::Resource {

std::string ToString(HasAssetResult value) {
    switch (value) {
        case HasAssetResult::NotExist:
            return "NotExist";
        case HasAssetResult::Asset:
            return "Asset";
        case HasAssetResult::Binary:
            return "Binary";
    }
    // Reached only by a number that matches no enumerator, such as one cast from an integer; it
    // prints as decimal digits. The cast is needed because a scoped enum does not convert to int
    // by itself. With no default case above, compilers can warn when a new enumerator lacks its
    // name here.
    return std::to_string(static_cast<int>(value));
}

std::string ToString(LoadResourceStatus value) {
    switch (value) {
        case LoadResourceStatus::Success:
            return "Success";
        case LoadResourceStatus::NotReady:
            return "NotReady";
        case LoadResourceStatus::NotExist:
            return "NotExist";
        case LoadResourceStatus::DependencyError:
            return "DependencyError";
        case LoadResourceStatus::TypeError:
            return "TypeError";
        case LoadResourceStatus::AssetError:
            return "AssetError";
    }
    // As with HasAssetResult, a value without a name comes out as its number instead of an empty
    // text.
    return std::to_string(static_cast<int>(value));
}

LoadAssetCallbacks::LoadAssetCallbacks(Resource::LoadAssetSuccessCallback loadAssetSuccessCallback)
    : LoadAssetCallbacks(std::move(loadAssetSuccessCallback), nullptr, nullptr, nullptr) {}

LoadAssetCallbacks::LoadAssetCallbacks(Resource::LoadAssetSuccessCallback loadAssetSuccessCallback,
                                       Resource::LoadAssetFailureCallback loadAssetFailureCallback)
    : LoadAssetCallbacks(std::move(loadAssetSuccessCallback), std::move(loadAssetFailureCallback), nullptr,
                         nullptr) {}

// Differs from the failure overload only in the type of the second argument, so that type alone
// decides which slot is filled; here the failure slot stays empty.
LoadAssetCallbacks::LoadAssetCallbacks(Resource::LoadAssetSuccessCallback loadAssetSuccessCallback,
                                       Resource::LoadAssetUpdateCallback loadAssetUpdateCallback)
    : LoadAssetCallbacks(std::move(loadAssetSuccessCallback), nullptr, std::move(loadAssetUpdateCallback),
                         nullptr) {}

LoadAssetCallbacks::LoadAssetCallbacks(
    Resource::LoadAssetSuccessCallback loadAssetSuccessCallback,
    Resource::LoadAssetDependencyAssetCallback loadAssetDependencyAssetCallback)
    : LoadAssetCallbacks(std::move(loadAssetSuccessCallback), nullptr, nullptr,
                         std::move(loadAssetDependencyAssetCallback)) {}

LoadAssetCallbacks::LoadAssetCallbacks(Resource::LoadAssetSuccessCallback loadAssetSuccessCallback,
                                       Resource::LoadAssetFailureCallback loadAssetFailureCallback,
                                       Resource::LoadAssetUpdateCallback loadAssetUpdateCallback)
    : LoadAssetCallbacks(std::move(loadAssetSuccessCallback), std::move(loadAssetFailureCallback),
                         std::move(loadAssetUpdateCallback), nullptr) {}

LoadAssetCallbacks::LoadAssetCallbacks(
    Resource::LoadAssetSuccessCallback loadAssetSuccessCallback,
    Resource::LoadAssetFailureCallback loadAssetFailureCallback,
    Resource::LoadAssetDependencyAssetCallback loadAssetDependencyAssetCallback)
    : LoadAssetCallbacks(std::move(loadAssetSuccessCallback), std::move(loadAssetFailureCallback), nullptr,
                         std::move(loadAssetDependencyAssetCallback)) {}

// The target of every other constructor of this class, and the only one that touches the members.
LoadAssetCallbacks::LoadAssetCallbacks(
    Resource::LoadAssetSuccessCallback loadAssetSuccessCallback,
    Resource::LoadAssetFailureCallback loadAssetFailureCallback,
    Resource::LoadAssetUpdateCallback loadAssetUpdateCallback,
    Resource::LoadAssetDependencyAssetCallback loadAssetDependencyAssetCallback)
    : m_LoadAssetSuccessCallback(std::move(loadAssetSuccessCallback)),
      m_LoadAssetFailureCallback(std::move(loadAssetFailureCallback)),
      m_LoadAssetUpdateCallback(std::move(loadAssetUpdateCallback)),
      m_LoadAssetDependencyAssetCallback(std::move(loadAssetDependencyAssetCallback)) {
    // Tests the member, not the parameter, which has already been moved from. Throwing here means
    // no object comes into being, and the members built so far are destroyed along with the
    // callbacks moved into them.
    if (!m_LoadAssetSuccessCallback) throw KorvaneException("Load asset success callback is invalid.");
}

LoadBinaryCallbacks::LoadBinaryCallbacks(Resource::LoadBinarySuccessCallback loadBinarySuccessCallback)
    : LoadBinaryCallbacks(std::move(loadBinarySuccessCallback), nullptr) {}

LoadBinaryCallbacks::LoadBinaryCallbacks(Resource::LoadBinarySuccessCallback loadBinarySuccessCallback,
                                         Resource::LoadBinaryFailureCallback loadBinaryFailureCallback)
    : m_LoadBinarySuccessCallback(std::move(loadBinarySuccessCallback)),
      m_LoadBinaryFailureCallback(std::move(loadBinaryFailureCallback)) {
    // Only success is required: a set with an empty failure callback is accepted without
    // complaint.
    if (!m_LoadBinarySuccessCallback) throw KorvaneException("Load binary success callback is invalid.");
}

}  // namespace Korvane::Resource

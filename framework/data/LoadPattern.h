#pragma once

#include <any>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "framework/core/IResourceManager.h"
#include "framework/core/KorvaneEventArgs.h"
#include "framework/core/KorvaneException.h"
#include "framework/core/LoadResourceCallbacks.h"
#include "framework/core/Utility.h"
#include "framework/data/Wrap.h"

namespace Korvane {

// The messages in which the data services differ.
struct LoadTexts {
    const char* helperInvalid;  // a null helper given
    const char* helperNotSet;   // a load before the helper was set
    const char* assetNotExist;  // {0}: asset name
    const char* helperFailure;  // the helper's load answered false; {0}: asset name
    const char* loadFailure;    // {0}: asset name, {1}: status name, {2}: error message
};

// How the configuration, dictionary and data-table modules load their files:
// through the resource manager, handing what arrives to the service's helper
// and reporting the outcome through four pooled events.
//
// `Module` is the owning module (the events' sender) and provides
//   bool HasHelper() const;
//   bool LoadWithHelper(const std::string& assetName, const std::any& asset, const std::any& userData);
//   void ReleaseWithHelper(const std::any& asset);
template <class Module, class SuccessArgs, class FailureArgs, class UpdateArgs, class DependencyAssetArgs>
class LoadPattern {
public:
    LoadPattern(Module& module, const LoadTexts& texts)
        : m_Module(module),
          m_Texts(texts),
          m_LoadAssetCallbacks(
              [this](const std::string& name, const std::any& asset, float duration,
                     const std::any& userData) { LoadAssetSuccessCallback(name, asset, duration, userData); },
              [this](const std::string& name, Resource::LoadResourceStatus status,
                     const std::string& errorMessage, const std::any& userData) {
                  LoadAssetOrBinaryFailureCallback(name, status, errorMessage, userData);
              },
              [this](const std::string& name, float progress, const std::any& userData) {
                  m_UpdateEvent.Raise(&m_Module,
                                      [&] { return UpdateArgs::Create(name, progress, userData); });
              },
              [this](const std::string& name, const std::string& dependencyAssetName, int32_t loadedCount,
                     int32_t totalCount, const std::any& userData) {
                  m_DependencyAssetEvent.Raise(&m_Module, [&] {
                      return DependencyAssetArgs::Create(name, dependencyAssetName, loadedCount, totalCount,
                                                         userData);
                  });
              }),
          m_LoadBinaryCallbacks(
              [this](const std::string& name, const Resource::BinaryData& bytes, float duration,
                     const std::any& userData) { Deliver(name, std::any(bytes), duration, userData); },
              [this](const std::string& name, Resource::LoadResourceStatus status,
                     const std::string& errorMessage, const std::any& userData) {
                  LoadAssetOrBinaryFailureCallback(name, status, errorMessage, userData);
              }) {}
    LoadPattern(const LoadPattern&) = delete;
    LoadPattern& operator=(const LoadPattern&) = delete;

    KorvaneEvent<SuccessArgs>& SuccessEvent() noexcept { return m_SuccessEvent; }
    KorvaneEvent<FailureArgs>& FailureEvent() noexcept { return m_FailureEvent; }
    KorvaneEvent<UpdateArgs>& UpdateEvent() noexcept { return m_UpdateEvent; }
    KorvaneEvent<DependencyAssetArgs>& DependencyAssetEvent() noexcept { return m_DependencyAssetEvent; }

    void SetResourceManager(Resource::IResourceManager* resourceManager) {
        if (!resourceManager) throw KorvaneException("Resource manager is invalid.");
        m_ResourceManager = resourceManager;
    }
    // The check of a helper setter, before the module stores the helper.
    void CheckHelper(const void* helper) const {
        if (!helper) throw KorvaneException(m_Texts.helperInvalid);
    }
    void CheckHelperSet() const {
        if (!m_Module.HasHelper()) throw KorvaneException(m_Texts.helperNotSet);
    }

    // Starts a load; the outcome arrives later through the callbacks.
    void Load(const std::string& assetName, int32_t priority, const std::any& userData) {
        if (!m_ResourceManager) throw KorvaneException("You must set resource manager first.");
        CheckHelperSet();
        switch (m_ResourceManager->HasAsset(assetName)) {
            case Resource::HasAssetResult::Binary:
                m_ResourceManager->LoadBinary(assetName, m_LoadBinaryCallbacks, userData);
                return;
            case Resource::HasAssetResult::Asset:
                m_ResourceManager->LoadAsset(assetName, priority, m_LoadAssetCallbacks, userData);
                return;
            default:
                throw KorvaneException(Utility::Text::Format(m_Texts.assetNotExist, assetName));
        }
    }

private:
    void LoadAssetSuccessCallback(const std::string& name, const std::any& asset, float duration,
                                  const std::any& userData) {
        // The asset goes back to the helper on every way out.
        try {
            Deliver(name, asset, duration, userData);
        } catch (...) {
            m_Module.ReleaseWithHelper(asset);
            throw;
        }
        m_Module.ReleaseWithHelper(asset);
    }

    // Hands the loaded data to the helper. Any failure, including a success
    // handler that throws, becomes the failure event; with no failure
    // handler it leaves towards the resource manager.
    void Deliver(const std::string& name, const std::any& data, float duration, const std::any& userData) {
        try {
            if (!m_Module.LoadWithHelper(name, data, userData)) {
                throw KorvaneException(Utility::Text::Format(m_Texts.helperFailure, name));
            }
            m_SuccessEvent.Raise(&m_Module, [&] { return SuccessArgs::Create(name, duration, userData); });
        } catch (...) {
            if (!m_FailureEvent.HasHandlers()) throw;
            const std::string error = ExceptionText(std::current_exception());
            m_FailureEvent.Raise(&m_Module, [&] { return FailureArgs::Create(name, error, userData); });
        }
    }

    void LoadAssetOrBinaryFailureCallback(const std::string& name, Resource::LoadResourceStatus status,
                                          const std::string& errorMessage, const std::any& userData) {
        std::string message = Utility::Text::Format(m_Texts.loadFailure, name, status, errorMessage);
        if (!m_FailureEvent.HasHandlers()) throw KorvaneException(std::move(message));
        m_FailureEvent.Raise(&m_Module,
                             [&] { return FailureArgs::Create(name, std::move(message), userData); });
    }

    Module& m_Module;
    const LoadTexts& m_Texts;
    Resource::LoadAssetCallbacks m_LoadAssetCallbacks;
    Resource::LoadBinaryCallbacks m_LoadBinaryCallbacks;
    Resource::IResourceManager* m_ResourceManager = nullptr;
    KorvaneEvent<SuccessArgs> m_SuccessEvent;
    KorvaneEvent<FailureArgs> m_FailureEvent;
    KorvaneEvent<UpdateArgs> m_UpdateEvent;
    KorvaneEvent<DependencyAssetArgs> m_DependencyAssetEvent;
};

}  // namespace Korvane

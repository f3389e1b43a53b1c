#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/core/IResourceManager.h"
#include "framework/core/KorvaneEntry.h"
#include "framework/core/KorvaneEventArgs.h"
#include "framework/core/KorvaneLog.h"
#include "framework/core/ReferencePool.h"
#include "platform/engine/SceneObject.h"
#include "platform/kit/BaseComponent.h"
#include "platform/kit/KitComponent.h"

namespace Kit {

// The kit's events of a load started through one of its data components.
// `name` is the configuration, dictionary or data-table name of the load.
struct DataLoadSuccess {
    std::string name;
    std::string assetName;
    float duration = 0;
    std::any userData;
};
struct DataLoadFailure {
    std::string name;
    std::string assetName;
    std::string errorMessage;
    std::any userData;
};
struct DataLoadUpdate {
    std::string name;
    std::string assetName;
    float progress = 0;
    std::any userData;
};
struct DataLoadDependencyAsset {
    std::string name;
    std::string assetName;
    std::string dependencyAssetName;
    int32_t loadedCount = 0;
    int32_t totalCount = 0;
    std::any userData;
};

// The pooled record that a data component sends through its module as the
// load's user data: the load's name and the caller's user data. It travels
// as a shared pointer that gives the record back to ReferencePool when the
// load's last copy of the user data goes, also for a load that never ends
// (one dropped by a resource module that shut down).
class LoadDataInfo : public Korvane::IReference {
    KORVANE_INTERFACE(LoadDataInfo)
public:
    const std::string& Name() const noexcept { return m_Name; }
    const std::any& UserData() const noexcept { return m_UserData; }
    void Clear() override {
        m_Name.clear();
        m_UserData.reset();
    }

protected:
    template <class Info>
    // NOLINTNEXTLINE(performance-unnecessary-value-param): moved in; the check misreads the template
    static std::shared_ptr<Info> Create(std::string name, std::any userData) {
        std::shared_ptr<Info> info(Korvane::ReferencePool::Acquire<Info>(),
                                   [](Info* record) { Korvane::ReferencePool::Release(record); });
        info->m_Name = std::move(name);
        info->m_UserData = std::move(userData);
        return info;
    }

    std::string m_Name;
    std::any m_UserData;
};

// The record that a load of a data component carries as user data, or null.
template <class Info>
Info* RecordIn(const std::any& userData) {
    const auto* info = std::any_cast<std::shared_ptr<Info>>(&userData);
    return info ? info->get() : nullptr;
}

// What the configuration, localization and data-table components share: on
// waking they take their module (instance name "") and subscribe to its
// events; on starting they give it the "Data" resource manager (the base
// component's editor helper in editor resource mode) and a helper that they
// create on a child object. `Service` names the module's parts.
template <class Service>
class DataServiceComponent : public KitComponent {
public:
    using Manager = typename Service::Manager;
    using Helper = typename Service::Helper;
    using Info = typename Service::Info;

    // Settings.
    bool EnableLoadUpdateEvent = false;
    bool EnableLoadDependencyAssetEvent = false;
    std::string HelperTypeName = Service::DefaultHelperTypeName;

    Korvane::KorvaneEvent<DataLoadSuccess> LoadSuccess;
    Korvane::KorvaneEvent<DataLoadFailure> LoadFailure;
    Korvane::KorvaneEvent<DataLoadUpdate> LoadUpdate;
    Korvane::KorvaneEvent<DataLoadDependencyAsset> LoadDependencyAsset;

    Manager* Module() const noexcept { return m_Manager; }
    Helper* ServiceHelper() const noexcept { return m_Helper; }

    void Awake() override {
        m_Manager = Korvane::KorvaneEntry::GetModule<Manager>();
        Service::SuccessEvent(*m_Manager).Subscribe([this](Korvane::Object*, const auto& e) {
            if (Info* info = RecordOf(e))
                LoadSuccess.Invoke(
                    nullptr, DataLoadSuccess{info->Name(), e.AssetName(), e.Duration(), info->UserData()});
        });
        Service::FailureEvent(*m_Manager).Subscribe([this](Korvane::Object*, const auto& e) {
            if (Info* info = RecordOf(e)) {
                const DataLoadFailure failure{info->Name(), e.AssetName(), e.ErrorMessage(),
                                              info->UserData()};
                Service::OnFailure(failure);
                LoadFailure.Invoke(nullptr, failure);
            }
        });
        if (EnableLoadUpdateEvent) {
            Service::UpdateEvent(*m_Manager).Subscribe([this](Korvane::Object*, const auto& e) {
                if (Info* info = RecordOf(e))
                    LoadUpdate.Invoke(
                        nullptr, DataLoadUpdate{info->Name(), e.AssetName(), e.Progress(), info->UserData()});
            });
        }
        if (EnableLoadDependencyAssetEvent) {
            Service::DependencyAssetEvent(*m_Manager).Subscribe([this](Korvane::Object*, const auto& e) {
                if (Info* info = RecordOf(e)) {
                    LoadDependencyAsset.Invoke(
                        nullptr, DataLoadDependencyAsset{info->Name(), e.AssetName(), e.DependencyAssetName(),
                                                         e.LoadedCount(), e.TotalCount(), info->UserData()});
                }
            });
        }
    }

    void Start() override {
        BaseComponent* base = KitComponent::Find<BaseComponent>();
        if (!base) {
            Korvane::KorvaneLog::Error("Base component is invalid.");
            return;
        }
        m_Manager->SetResourceManager(
            base->EditorResourceMode
                ? base->EditorResourceHelper
                : Korvane::KorvaneEntry::GetModule<Korvane::Resource::IResourceManager>("Data"));
        Engine::SceneObject* object = Owner().GetScene()->CreateObject(Service::HelperObjectName, &Owner());
        m_Helper = dynamic_cast<Helper*>(object->AddComponent(HelperTypeName));
        if (!m_Helper) {
            Korvane::KorvaneLog::Error(Service::CannotCreateHelper);
            return;
        }
        Service::SetHelper(*m_Manager, m_Helper);
        Started(*base);
    }

protected:
    // Runs at the end of a successful start.
    virtual void Started(BaseComponent&) {}

    // Starts a load that carries the record as its user data.
    void StartLoad(std::shared_ptr<Info> info, const std::string& assetName, int32_t priority) {
        Service::Load(*m_Manager, assetName, priority, std::any(std::move(info)));
    }

    Manager* m_Manager = nullptr;
    Helper* m_Helper = nullptr;

private:
    // The record of a load of this component; null for loads that others
    // started on the module directly.
    template <class E>
    static Info* RecordOf(const E& e) {
        return RecordIn<Info>(e.UserData());
    }
};

}  // namespace Kit

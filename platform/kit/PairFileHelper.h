#pragma once

#include <any>
#include <string>

#include "framework/core/KorvaneEntry.h"
#include "framework/core/KorvaneException.h"
#include "framework/core/KorvaneLog.h"
#include "framework/data/PairFile.h"
#include "platform/kit/DataHelperSupport.h"
#include "platform/kit/DataServiceComponent.h"
#include "platform/kit/KitComponent.h"
#include "platform/kit/ResourceComponent.h"

namespace Kit {

// What the default config and localization helpers share: they find the
// "Data" resource component and their module when they start, unpack the
// component's load record, choose the file form by the asset name and read
// the file through PairFile. `Service` supplies the module's parse and the
// messages; `Derived` adds a file's entries with AddAll(entries), which
// returns how many it added before one was refused.
template <class Derived, class Service>
class PairFileHelper : public KitComponent, public Service::Helper {
public:
    using Manager = typename Service::Manager;

    void Start() override {
        m_ResourceComponent = KitComponent::Find<ResourceComponent>("Data");
        if (m_ResourceComponent) m_Manager = Korvane::KorvaneEntry::GetModule<Manager>();
    }

protected:
    // The interface's load: the user data must be the component's record.
    bool LoadFromRecord(const std::string& assetName, const std::any& asset, const std::any& userData) {
        const auto* info = RecordIn<typename Service::Info>(userData);
        if (!info) throw Korvane::KorvaneException(Service::RecordInvalid);
        return LoadNamed(info->Name(), assetName, asset, info->UserData());
    }
    bool LoadNamed(const std::string& name, const std::string& assetName, const std::any& asset,
                   const std::any& userData) {
        const std::any content = DataAssetContent(assetName, asset);
        if (!content.has_value()) {
            Korvane::KorvaneLog::Warning(Service::ObjectInvalid, name);
            return false;
        }
        return Service::Parse(RequiredManager(), content, userData);
    }
    bool ParseData(const std::any& data) {
        return Korvane::PairFile::ParseAll(data, Service::Texts, m_Batch, [this](const auto& entries) {
            // A file without entries needs no module.
            return entries.empty() ? size_t{0} : static_cast<Derived*>(this)->AddAll(entries);
        });
    }
    void Release(const std::any& asset) {
        if (!m_ResourceComponent) throw Korvane::KorvaneException("Resource component is invalid.");
        m_ResourceComponent->UnloadAsset(asset);
    }
    Manager& RequiredManager() const {
        if (!m_Manager) throw Korvane::KorvaneException(Service::ManagerInvalid);
        return *m_Manager;
    }

    ResourceComponent* m_ResourceComponent = nullptr;
    Manager* m_Manager = nullptr;
    // Kept from file to file, so that reading one allocates nothing once
    // a file as large has been read.
    Korvane::PairFile::Batch<typename Service::Entry> m_Batch;
};

}  // namespace Kit

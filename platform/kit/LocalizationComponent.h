#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <any>
#include <string>

#include "framework/data/ILocalizationManager.h"
#include "platform/kit/DataServiceComponent.h"

namespace Kit {

class LoadDictionaryInfo final : public LoadDataInfo {
    KORVANE_CLASS(LoadDictionaryInfo)
public:
    const std::string& DictionaryName() const noexcept { return m_Name; }
    static std::shared_ptr<LoadDictionaryInfo> Create(std::string dictionaryName, std::any userData);
};

struct LocalizationService {
    using Manager = Korvane::Localization::ILocalizationManager;
    using Helper = Korvane::Localization::ILocalizationHelper;
    using Info = LoadDictionaryInfo;
    static constexpr const char* DefaultHelperTypeName = "Kit.DefaultLocalizationHelper";
    static constexpr const char* HelperObjectName = "Localization Helper";
    static constexpr const char* CannotCreateHelper = "Can not create localization helper.";
    static auto& SuccessEvent(Manager& m) { return m.LoadDictionarySuccess(); }
    static auto& FailureEvent(Manager& m) { return m.LoadDictionaryFailure(); }
    static auto& UpdateEvent(Manager& m) { return m.LoadDictionaryUpdate(); }
    static auto& DependencyAssetEvent(Manager& m) { return m.LoadDictionaryDependencyAsset(); }
    static void SetHelper(Manager& m, Helper* helper) { m.SetLocalizationHelper(helper); }
    static void Load(Manager& m, const std::string& assetName, int32_t priority, const std::any& userData) {
        m.LoadDictionary(assetName, priority, userData);
    }
    static void OnFailure(const DataLoadFailure&) {}
};

// Fronts the localization module in a scene; at the end of its start it sets
// the module's language (the base component's editor language in editor
// resource mode, else the system language).
class LocalizationComponent final : public DataServiceComponent<LocalizationService> {
public:
    // An empty dictionary name logs "Dictionary name is invalid." and loads nothing.
    void LoadDictionary(const std::string& dictionaryName, const std::string& dictionaryAssetName,
                        int32_t priority = 0, std::any userData = {});

protected:
    void Started(BaseComponent& base) override;
};

}  // namespace Kit

/*
 * Binds the shared data-component template to the configuration module. ConfigService supplies the
 * types, names and calls that DataServiceComponent needs, and LoadConfig wraps the load's name and
 * the caller's user data in a LoadConfigInfo record. The record rides through the module as the
 * load's user data, and the template unpacks it again to raise the kit's events.
 */
#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <any>
#include <string>

#include "framework/data/IConfigManager.h"
#include "platform/kit/DataServiceComponent.h"

namespace Kit {

class LoadConfigInfo final : public LoadDataInfo {
    KORVANE_CLASS(LoadConfigInfo)
public:
    const std::string& ConfigName() const noexcept { return m_Name; }
    static std::shared_ptr<LoadConfigInfo> Create(std::string configName, std::any userData);
};

// DataServiceComponent uses these members by name at compile time, so a missing or renamed one
// breaks the build.
struct ConfigService {
    using Manager = Korvane::Config::IConfigManager;
    using Helper = Korvane::Config::IConfigHelper;
    using Info = LoadConfigInfo;
    static constexpr const char* DefaultHelperTypeName = "Kit.DefaultConfigHelper";
    static constexpr const char* HelperObjectName = "Config Helper";
    static constexpr const char* CannotCreateHelper = "Can not create config helper.";
    static auto& SuccessEvent(Manager& m) { return m.LoadConfigSuccess(); }
    static auto& FailureEvent(Manager& m) { return m.LoadConfigFailure(); }
    static auto& UpdateEvent(Manager& m) { return m.LoadConfigUpdate(); }
    static auto& DependencyAssetEvent(Manager& m) { return m.LoadConfigDependencyAsset(); }
    static void SetHelper(Manager& m, Helper* helper) { m.SetConfigHelper(helper); }
    static void Load(Manager& m, const std::string& assetName, int32_t priority, const std::any& userData) {
        m.LoadConfig(assetName, priority, userData);
    }
    // A failed load gets no extra handling here; subscribers of LoadFailure are still told,
    // because the template raises that event right after this call.
    static void OnFailure(const DataLoadFailure&) {}
};

// Fronts the config module in a scene.
class ConfigComponent final : public DataServiceComponent<ConfigService> {
public:
    // An empty configuration name logs "Config name is invalid." and loads nothing.
    void LoadConfig(const std::string& configName, const std::string& configAssetName, int32_t priority = 0,
                    std::any userData = {});
};

}  // namespace Kit

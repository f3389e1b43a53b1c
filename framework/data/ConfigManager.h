/*
 * Declares the config module, which ties together a map of parsed entries, a user-supplied helper
 * and a loader. The loader gets the events, the resource manager and the load requests, and
 * reaches back through private methods to have the helper read or release an asset. Queries go to
 * the map alone and need neither helper nor loader.
 */
#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <span>
#include <string>

#include "framework/core/KorvaneModule.h"
#include "framework/data/IConfigManager.h"
#include "framework/data/LoadPattern.h"
#include "framework/data/StringMap.h"

namespace Korvane::Config {

// The module behind IConfigManager; only KorvaneEntry makes it.
class ConfigManager final : public KorvaneModule, public IConfigManager {
    KORVANE_CLASS(ConfigManager)
public:
    ConfigManager();

    int32_t Count() const override { return static_cast<int32_t>(m_ConfigDatas.size()); }

    // The loader owns the four events, so subscribers attach to it directly and this class raises
    // none itself.
    KorvaneEvent<LoadConfigSuccessEventArgs>& LoadConfigSuccess() override { return m_Loader.SuccessEvent(); }
    KorvaneEvent<LoadConfigFailureEventArgs>& LoadConfigFailure() override { return m_Loader.FailureEvent(); }
    KorvaneEvent<LoadConfigUpdateEventArgs>& LoadConfigUpdate() override { return m_Loader.UpdateEvent(); }
    KorvaneEvent<LoadConfigDependencyAssetEventArgs>& LoadConfigDependencyAsset() override {
        return m_Loader.DependencyAssetEvent();
    }

    void SetResourceManager(Resource::IResourceManager* resourceManager) override {
        m_Loader.SetResourceManager(resourceManager);
    }
    void SetConfigHelper(IConfigHelper* configHelper) override;

    using IConfigManager::LoadConfig;
    void LoadConfig(const std::string& configAssetName, int32_t priority, const std::any& userData) override {
        m_Loader.Load(configAssetName, priority, userData);
    }
    using IConfigManager::ParseConfig;
    bool ParseConfig(const std::any& configData, const std::any& userData) override;

    // An empty name throws here too instead of answering false.
    bool HasConfig(std::string_view configName) const override {
        return GetConfigData(configName) != nullptr;
    }
    bool AddConfig(std::string_view configName, bool boolValue, int32_t intValue, float floatValue,
                   std::optional<std::string> stringValue) override;
    size_t AddConfigs(std::span<const ConfigEntry> entries) override;
    bool RemoveConfig(std::string_view configName) override;
    // Drops the entries together with the text their string views point into; strings already
    // returned by GetString are copies and stay valid.
    void RemoveAllConfigs() override { m_ConfigDatas.Clear(); }

    // Throws when the name is absent; use the overload with a default where that is a normal case.
    bool GetBool(std::string_view configName) const override { return Required(configName).m_BoolValue; }
    bool GetBool(std::string_view configName, bool defaultValue) const override;
    int32_t GetInt(std::string_view configName) const override { return Required(configName).m_IntValue; }
    int32_t GetInt(std::string_view configName, int32_t defaultValue) const override;
    float GetFloat(std::string_view configName) const override { return Required(configName).m_FloatValue; }
    float GetFloat(std::string_view configName, float defaultValue) const override;
    std::optional<std::string> GetString(std::string_view configName) const override {
        return Text(Required(configName));
    }
    std::optional<std::string> GetString(std::string_view configName,
                                         std::optional<std::string> defaultValue) const override;

protected:
    // Nothing here needs work per frame, and Shutdown leaves the entries and the helper as they
    // are.
    void Update(float, float) override {}
    void Shutdown() override {}

private:
    // Gives the loader access to the private helper methods below, which are not part of the
    // public interface.
    template <class, class, class, class, class>
    friend class Korvane::LoadPattern;

    // The four readings are set together when the entry is added and there is no setter, so
    // changing a value means removing the name and adding it again.
    struct ConfigData {
        bool m_BoolValue;
        int32_t m_IntValue;
        float m_FloatValue;
        std::optional<std::string_view> m_StringValue;  // into m_ConfigDatas' blocks
    };

    // Returns a copy, so the caller's string survives the removal of the entry. The nullopt test
    // keeps "no string" apart from an empty one.
    static std::optional<std::string> Text(const ConfigData& data) {
        if (!data.m_StringValue) return std::nullopt;
        return std::string(*data.m_StringValue);
    }

    // "Config name is invalid." for an empty name; nullptr when not stored.
    const ConfigData* GetConfigData(std::string_view configName) const;
    const ConfigData& Required(std::string_view configName) const;

    bool HasHelper() const noexcept { return m_ConfigHelper != nullptr; }
    // Uses the helper without a null test, so HasHelper must be true before this or
    // ReleaseWithHelper is called.
    bool LoadWithHelper(const std::string& assetName, const std::any& asset, const std::any& userData) {
        return m_ConfigHelper->LoadConfig(assetName, asset, userData);
    }
    void ReleaseWithHelper(const std::any& asset) { m_ConfigHelper->ReleaseConfigAsset(asset); }

    StringMap<ConfigData> m_ConfigDatas;
    // Not owned; it must stay alive for as long as configs are loaded or parsed through it.
    IConfigHelper* m_ConfigHelper = nullptr;
    // Declared last because it is built with a reference to this object: the map and helper
    // pointer are then ready before it is constructed and still exist while it is destroyed.
    LoadPattern<ConfigManager, LoadConfigSuccessEventArgs, LoadConfigFailureEventArgs,
                LoadConfigUpdateEventArgs, LoadConfigDependencyAssetEventArgs>
        m_Loader;
};

}  // namespace Korvane::Config

#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <any>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/core/IResourceManager.h"
#include "framework/core/KorvaneEventArgs.h"
#include "framework/core/Type.h"
#include "framework/data/LoadEventArgs.h"

namespace Korvane::Config {

KORVANE_LOAD_EVENT_ARGS(Config, ConfigAssetName)

// One entry of AddConfigs: the arguments of one AddConfig.
struct ConfigEntry {
    std::string_view configName;
    bool boolValue = false;
    int32_t intValue = 0;
    float floatValue = 0;
    std::optional<std::string_view> stringValue;
};

// Turns what the resource manager delivered into configuration values,
// usually by calling back IConfigManager::ParseConfig.
class IConfigHelper {
public:
    virtual ~IConfigHelper() = default;
    virtual bool LoadConfig(const std::string& configAssetName, const std::any& configAsset,
                            const std::any& userData) = 0;
    // `configData` is text or a byte array.
    virtual bool ParseConfig(const std::any& configData, const std::any& userData) = 0;
    virtual void ReleaseConfigAsset(const std::any& configAsset) = 0;
};

// The game's configuration values: each name holds a boolean, an integer, a
// float and a text at once. Main thread only.
class IConfigManager : public virtual Object {
    KORVANE_INTERFACE(IConfigManager)
public:
    virtual int32_t Count() const = 0;

    virtual KorvaneEvent<LoadConfigSuccessEventArgs>& LoadConfigSuccess() = 0;
    virtual KorvaneEvent<LoadConfigFailureEventArgs>& LoadConfigFailure() = 0;
    virtual KorvaneEvent<LoadConfigUpdateEventArgs>& LoadConfigUpdate() = 0;
    virtual KorvaneEvent<LoadConfigDependencyAssetEventArgs>& LoadConfigDependencyAsset() = 0;

    // Neither is owned; both must outlive their use by the module.
    virtual void SetResourceManager(Resource::IResourceManager* resourceManager) = 0;
    virtual void SetConfigHelper(IConfigHelper* configHelper) = 0;

    void LoadConfig(const std::string& configAssetName) { LoadConfig(configAssetName, 0, std::any()); }
    void LoadConfig(const std::string& configAssetName, int32_t priority) {
        LoadConfig(configAssetName, priority, std::any());
    }
    void LoadConfig(const std::string& configAssetName, const std::any& userData) {
        LoadConfig(configAssetName, 0, userData);
    }
    virtual void LoadConfig(const std::string& configAssetName, int32_t priority,
                            const std::any& userData) = 0;

    bool ParseConfig(const std::any& configData) { return ParseConfig(configData, std::any()); }
    virtual bool ParseConfig(const std::any& configData, const std::any& userData) = 0;

    // An empty name throws "Config name is invalid." in every operation below.
    virtual bool HasConfig(std::string_view configName) const = 0;
    // False, keeping the stored value, when the name is already stored.
    virtual bool AddConfig(std::string_view configName, bool boolValue, int32_t intValue, float floatValue,
                           std::optional<std::string> stringValue) = 0;
    // AddConfig for each entry in order, up to the first refused one; the
    // number added. A whole file at once lets the module size its table once.
    virtual size_t AddConfigs(std::span<const ConfigEntry> entries) {
        size_t added = 0;
        for (const ConfigEntry& e : entries) {
            if (!AddConfig(e.configName, e.boolValue, e.intValue, e.floatValue,
                           e.stringValue ? std::optional<std::string>(*e.stringValue) : std::nullopt))
                break;
            ++added;
        }
        return added;
    }
    virtual bool RemoveConfig(std::string_view configName) = 0;
    virtual void RemoveAllConfigs() = 0;

    // Without a default: "Config name '{0}' is not exist." for a name not stored.
    virtual bool GetBool(std::string_view configName) const = 0;
    virtual bool GetBool(std::string_view configName, bool defaultValue) const = 0;
    virtual int32_t GetInt(std::string_view configName) const = 0;
    virtual int32_t GetInt(std::string_view configName, int32_t defaultValue) const = 0;
    virtual float GetFloat(std::string_view configName) const = 0;
    virtual float GetFloat(std::string_view configName, float defaultValue) const = 0;
    virtual std::optional<std::string> GetString(std::string_view configName) const = 0;
    virtual std::optional<std::string> GetString(std::string_view configName,
                                                 std::optional<std::string> defaultValue) const = 0;
};

}  // namespace Korvane::Config

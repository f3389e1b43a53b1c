/*
 * Stores named config entries, each with a bool, an int, a float and an optional string reading,
 * and looks them up by name. Parsing is handed to a helper that must be set first, while loading
 * goes through m_Loader with the message texts below. The getters share one lookup that refuses an
 * empty name; they differ in whether an absent name throws or yields the caller's default.
 */
#include "framework/data/ConfigManager.h"

#include "framework/core/KorvaneException.h"
#include "framework/core/Utility.h"

namespace Korvane::Config {

KORVANE_DEFINE_INTERFACE(IConfigManager, "Korvane.Config.IConfigManager")
KORVANE_DEFINE_CLASS(ConfigManager, "Korvane.Config.ConfigManager", KorvaneModule, IConfigManager)
KORVANE_DEFINE_LOAD_EVENT_ARGS(Config, "Korvane.Config")

namespace {
const LoadTexts kTexts{
    "Config helper is invalid.",
    "You must set config helper first.",
    "Config asset '{0}' is not exist.",
    "Load config failure in helper, asset name '{0}'.",
    "Load config failure, asset name '{0}', status '{1}', error message '{2}'.",
};
}  // namespace

ConfigManager::ConfigManager() : m_Loader(*this, kTexts) {}

void ConfigManager::SetConfigHelper(IConfigHelper* configHelper) {
    // Checked before the assignment, so a refused helper leaves the earlier one in place. The
    // pointer is stored as it is and this class never deletes it.
    m_Loader.CheckHelper(configHelper);
    m_ConfigHelper = configHelper;
}

bool ConfigManager::ParseConfig(const std::any& configData, const std::any& userData) {
    // Stands outside RunWrapped so that a missing helper is not reported with the "Can not parse
    // config" text meant for errors of the helper itself.
    m_Loader.CheckHelperSet();
    return RunWrapped([&] { return m_ConfigHelper->ParseConfig(configData, userData); },
                      [](const std::string& error) {
                          return Utility::Text::Format("Can not parse config with exception '{0}'.", error);
                      });
}

const ConfigManager::ConfigData* ConfigManager::GetConfigData(std::string_view configName) const {
    if (configName.empty()) throw KorvaneException("Config name is invalid.");
    return m_ConfigDatas.Find(configName);
}

// Turns an absent name into an exception, so the getters without a default can use the reference
// without a test.
const ConfigManager::ConfigData& ConfigManager::Required(std::string_view configName) const {
    if (const ConfigData* data = GetConfigData(configName)) return *data;
    throw KorvaneException(Utility::Text::Format("Config name '{0}' is not exist.", configName));
}

bool ConfigManager::AddConfig(std::string_view configName, bool boolValue, int32_t intValue, float floatValue,
                              std::optional<std::string> stringValue) {
    if (configName.empty()) throw KorvaneException("Config name is invalid.");
    // One lookup: a stored name keeps its entry.
    return m_ConfigDatas.TryEmplaceWith(
        configName, stringValue.value_or(std::string()), [&](std::string_view stored) {
            // The view must point at the stored text, since stringValue ends with this call. A
            // missing string is passed to the map as empty text but recorded as nullopt, which
            // keeps it distinct from a real empty string.
            return ConfigData{boolValue, intValue, floatValue,
                              stringValue ? std::optional(stored) : std::nullopt};
        });
}

size_t ConfigManager::AddConfigs(std::span<const ConfigEntry> entries) {
    // Those before an empty name are added, as one by one.
    const size_t added = m_ConfigDatas.TryEmplaceAll(
        entries, [](const ConfigEntry& e) { return !e.configName.empty(); },
        [](const ConfigEntry& e) { return e.configName; },
        [](const ConfigEntry& e) { return e.stringValue.value_or(std::string_view()); },
        [](const ConfigEntry& e, std::string_view stored) {
            return ConfigData{e.boolValue, e.intValue, e.floatValue,
                              e.stringValue ? std::optional(stored) : std::nullopt};
        });
    // The size test comes first so that entries[added] stays in range. If added is 2 and
    // entries[2] has no name, this throws, yet the two entries before it remain stored.
    if (added < entries.size() && entries[added].configName.empty())
        throw KorvaneException("Config name is invalid.");
    return added;
}

bool ConfigManager::RemoveConfig(std::string_view configName) {
    if (configName.empty()) throw KorvaneException("Config name is invalid.");
    return m_ConfigDatas.Erase(configName);
}

// The default covers an absent name, not an empty one, which still throws. A stored false is
// returned even if the default is true.
bool ConfigManager::GetBool(std::string_view configName, bool defaultValue) const {
    const ConfigData* data = GetConfigData(configName);
    return data ? data->m_BoolValue : defaultValue;
}
int32_t ConfigManager::GetInt(std::string_view configName, int32_t defaultValue) const {
    const ConfigData* data = GetConfigData(configName);
    return data ? data->m_IntValue : defaultValue;
}
float ConfigManager::GetFloat(std::string_view configName, float defaultValue) const {
    const ConfigData* data = GetConfigData(configName);
    return data ? data->m_FloatValue : defaultValue;
}
std::optional<std::string> ConfigManager::GetString(std::string_view configName,
                                                    std::optional<std::string> defaultValue) const {
    const ConfigData* data = GetConfigData(configName);
    // An entry stored without a string gives nullopt here, not defaultValue, because the name does
    // exist.
    if (data) return Text(*data);
    return defaultValue;
}

}  // namespace Korvane::Config

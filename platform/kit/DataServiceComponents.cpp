/*
 * Implements the load calls of the configuration and localization components and the creation of
 * the records that these loads carry. Each call packs the load's name and user data into a pooled
 * record and hands it to StartLoad, which uses the module fetched in Awake, so no load may be
 * started before that. Started chooses the localization module's language once the helper is in
 * place.
 */
#include "platform/kit/ConfigComponent.h"
#include "platform/kit/LocalizationComponent.h"

namespace Kit {

KORVANE_DEFINE_INTERFACE(LoadDataInfo, "Kit.LoadDataInfo", Korvane::IReference)
KORVANE_DEFINE_CLASS(LoadConfigInfo, "Kit.LoadConfigInfo", LoadDataInfo)
KORVANE_DEFINE_CLASS(LoadDictionaryInfo, "Kit.LoadDictionaryInfo", LoadDataInfo)

std::shared_ptr<LoadConfigInfo> LoadConfigInfo::Create(std::string configName, std::any userData) {
    // The base's template fills the record and attaches the deleter that returns it to the pool,
    // so the record must not be deleted or released by hand.
    return LoadDataInfo::Create<LoadConfigInfo>(std::move(configName), std::move(userData));
}

std::shared_ptr<LoadDictionaryInfo> LoadDictionaryInfo::Create(std::string dictionaryName,
                                                               std::any userData) {
    return LoadDataInfo::Create<LoadDictionaryInfo>(std::move(dictionaryName), std::move(userData));
}

void ConfigComponent::LoadConfig(const std::string& configName, const std::string& configAssetName,
                                 int32_t priority, std::any userData) {
    // An empty name stops here, before a record is taken from the pool. No LoadFailure event
    // follows; the log is the only sign.
    if (configName.empty()) {
        Korvane::KorvaneLog::Error("Config name is invalid.");
        return;
    }
    StartLoad(LoadConfigInfo::Create(configName, std::move(userData)), configAssetName, priority);
}

void LocalizationComponent::LoadDictionary(const std::string& dictionaryName,
                                           const std::string& dictionaryAssetName, int32_t priority,
                                           std::any userData) {
    if (dictionaryName.empty()) {
        Korvane::KorvaneLog::Error("Dictionary name is invalid.");
        return;
    }
    StartLoad(LoadDictionaryInfo::Create(dictionaryName, std::move(userData)), dictionaryAssetName, priority);
}

void LocalizationComponent::Started(BaseComponent& base) {
    using Korvane::Localization::Language;
    // The editor language counts only when editor resource mode is on and a language is set. With
    // the mode on but EditorLanguage left Unspecified, the module's system language is used.
    const Language language = base.EditorResourceMode && base.EditorLanguage != Language::Unspecified
                                  ? base.EditorLanguage
                                  : m_Manager->SystemLanguage();
    // A device language that maps to no language leaves the module's
    // language unset rather than failing the start.
    if (language != Language::Unspecified) m_Manager->Language(language);
}

}  // namespace Kit

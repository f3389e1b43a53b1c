/*
 * Holds the message texts of the configuration and localization helpers, the typed reading of
 * configuration values, and the mapping from the engine's device language to the framework's.
 * Configuration entries go through the same ConfigValue reading whether they are added singly or
 * in bulk, so a text gives the same typed values either way.
 */
#include "framework/data/ConfigValue.h"
#include "platform/kit/DefaultConfigHelper.h"
#include "platform/kit/DefaultLocalizationHelper.h"

namespace Kit {

// The texts are matched by position, so their order must follow the fields of PairFile::Texts; two
// swapped lines would still compile but report the wrong problem.
const Korvane::PairFile::Texts ConfigHelperService::Texts{
    "Can not parse config '{0}'.",
    "Can not add raw string with config name '{0}' which may be invalid or duplicate.",
    "Can not parse config data which type '{0}' is invalid.",
    "Can not parse config data with exception '{0}'.",
};

const Korvane::PairFile::Texts LocalizationHelperService::Texts{
    "Can not parse dictionary '{0}'.",
    "Can not add raw string with dictionary key '{0}' which may be invalid or duplicate.",
    "Can not parse dictionary data which type '{0}' is invalid.",
    "Can not parse dictionary data with exception '{0}'.",
};

bool DefaultConfigHelper::AddConfig(std::string_view configName, std::string_view value) {
    using namespace Korvane::Config::ConfigValue;
    const Readings readings = Read(value);
    return RequiredManager().AddConfig(configName, readings.boolean, readings.integer, readings.single,
                                       std::string(value));
}

size_t DefaultConfigHelper::AddAll(std::span<const Korvane::PairFile::Pair> entries) {
    using namespace Korvane::Config::ConfigValue;
    // Without the clear, entries of an earlier call would be added again. The vector keeps its
    // capacity, so later calls reuse the storage.
    m_Typed.clear();
    m_Typed.reserve(entries.size());
    for (const auto& [name, value] : entries) {
        const Readings readings = Read(value);
        m_Typed.push_back({name, readings.boolean, readings.integer, readings.single, value});
    }
    return RequiredManager().AddConfigs(m_Typed);
}

Korvane::Localization::Language DefaultLocalizationHelper::ToLanguage(Engine::SystemLanguage language) {
    using Korvane::Localization::Language;
    // The values settled here skip the name search below: Chinese becomes ChineseSimplified and
    // Portuguese becomes PortuguesePortugal. The rest must have exactly the same name in both
    // enums, so renaming a language on one side makes it end as Unspecified.
    switch (language) {
        case Engine::SystemLanguage::Chinese:
            return Language::ChineseSimplified;
        case Engine::SystemLanguage::Portuguese:
            return Language::PortuguesePortugal;
        case Engine::SystemLanguage::Unknown:
            return Language::Unspecified;
        default:
            break;
    }
    const std::string name = Engine::ToString(language);
    // The search starts at 1, so the language with value 0 is not compared.
    for (int i = 1; i < Korvane::Localization::LanguageCount; ++i) {
        if (ToString(static_cast<Language>(i)) == name) return static_cast<Language>(i);
    }
    return Language::Unspecified;
}

}  // namespace Kit

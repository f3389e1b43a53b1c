#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <span>
#include <string_view>

#include "platform/kit/LocalizationComponent.h"
#include "platform/kit/PairFileHelper.h"
#include "platform/kit/SystemLanguage.h"

namespace Kit {

struct LocalizationHelperService {
    using Manager = Korvane::Localization::ILocalizationManager;
    using Helper = Korvane::Localization::ILocalizationHelper;
    using Info = LoadDictionaryInfo;
    using Entry = Korvane::Localization::RawStringEntry;
    static constexpr const char* RecordInvalid = "Load dictionary info is invalid.";
    static constexpr const char* ManagerInvalid = "Localization manager is invalid.";
    static constexpr const char* ObjectInvalid = "Dictionary object '{0}' is invalid.";
    static const Korvane::PairFile::Texts Texts;
    static bool Parse(Manager& m, const std::any& data, const std::any& userData) {
        return m.ParseDictionary(data, userData);
    }
};

// Reads dictionary files in their text and binary forms, and tells the
// device's language.
class DefaultLocalizationHelper final
    : public PairFileHelper<DefaultLocalizationHelper, LocalizationHelperService> {
public:
    Korvane::Localization::Language SystemLanguage() const override {
        return ToLanguage(Engine::CurrentSystemLanguage());
    }
    bool LoadDictionary(const std::string& dictionaryAssetName, const std::any& dictionaryAsset,
                        const std::any& userData) override {
        return LoadFromRecord(dictionaryAssetName, dictionaryAsset, userData);
    }
    bool LoadDictionary(const std::string& dictionaryName, const std::string& dictionaryAssetName,
                        const std::any& dictionaryAsset, const std::any& userData) {
        return LoadNamed(dictionaryName, dictionaryAssetName, dictionaryAsset, userData);
    }
    bool ParseDictionary(const std::any& dictionaryData, const std::any&) override {
        return ParseData(dictionaryData);
    }
    void ReleaseDictionaryAsset(const std::any& dictionaryAsset) override { Release(dictionaryAsset); }

    bool AddRawString(std::string_view dictionaryKey, std::string_view value) {
        return RequiredManager().AddRawString(dictionaryKey, value);
    }
    // Adds the entries at once; the number added.
    size_t AddAll(std::span<const Korvane::Localization::RawStringEntry> entries) {
        return RequiredManager().AddRawStrings(entries);
    }

    // The platform's language by name; Chinese is ChineseSimplified,
    // Portuguese PortuguesePortugal, and Unknown or any other is Unspecified.
    static Korvane::Localization::Language ToLanguage(Engine::SystemLanguage language);
};

}  // namespace Kit

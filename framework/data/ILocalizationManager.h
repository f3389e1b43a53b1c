#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <any>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/core/FormatArg.h"
#include "framework/core/IResourceManager.h"
#include "framework/core/KorvaneEventArgs.h"
#include "framework/core/Type.h"
#include "framework/data/Language.h"
#include "framework/data/LoadEventArgs.h"

namespace Korvane::Localization {

KORVANE_LOAD_EVENT_ARGS(Dictionary, DictionaryAssetName)

// One entry of AddRawStrings.
struct RawStringEntry {
    std::string_view key;
    std::string_view value;
};

// Turns what the resource manager delivered into dictionary entries, usually
// by calling back ILocalizationManager::ParseDictionary.
class ILocalizationHelper {
public:
    virtual ~ILocalizationHelper() = default;
    // The device's language.
    virtual Language SystemLanguage() const = 0;
    virtual bool LoadDictionary(const std::string& dictionaryAssetName, const std::any& dictionaryAsset,
                                const std::any& userData) = 0;
    // `dictionaryData` is text or a byte array.
    virtual bool ParseDictionary(const std::any& dictionaryData, const std::any& userData) = 0;
    virtual void ReleaseDictionaryAsset(const std::any& dictionaryAsset) = 0;
};

// The current language and one dictionary from key to display text. Main
// thread only.
class ILocalizationManager : public virtual Object {
    KORVANE_INTERFACE(ILocalizationManager)
public:
    virtual ::Korvane::Localization::Language Language() const = 0;
    // "Language is invalid." for Unspecified.
    virtual void Language(::Korvane::Localization::Language language) = 0;
    // "You must set localization helper first." before a helper is set.
    virtual ::Korvane::Localization::Language SystemLanguage() const = 0;
    virtual int32_t DictionaryCount() const = 0;

    virtual KorvaneEvent<LoadDictionarySuccessEventArgs>& LoadDictionarySuccess() = 0;
    virtual KorvaneEvent<LoadDictionaryFailureEventArgs>& LoadDictionaryFailure() = 0;
    virtual KorvaneEvent<LoadDictionaryUpdateEventArgs>& LoadDictionaryUpdate() = 0;
    virtual KorvaneEvent<LoadDictionaryDependencyAssetEventArgs>& LoadDictionaryDependencyAsset() = 0;

    // Neither is owned; both must outlive their use by the module.
    virtual void SetResourceManager(Resource::IResourceManager* resourceManager) = 0;
    virtual void SetLocalizationHelper(ILocalizationHelper* localizationHelper) = 0;

    void LoadDictionary(const std::string& dictionaryAssetName) {
        LoadDictionary(dictionaryAssetName, 0, std::any());
    }
    void LoadDictionary(const std::string& dictionaryAssetName, int32_t priority) {
        LoadDictionary(dictionaryAssetName, priority, std::any());
    }
    void LoadDictionary(const std::string& dictionaryAssetName, const std::any& userData) {
        LoadDictionary(dictionaryAssetName, 0, userData);
    }
    virtual void LoadDictionary(const std::string& dictionaryAssetName, int32_t priority,
                                const std::any& userData) = 0;

    bool ParseDictionary(const std::any& dictionaryData) {
        return ParseDictionary(dictionaryData, std::any());
    }
    virtual bool ParseDictionary(const std::any& dictionaryData, const std::any& userData) = 0;

    // Every form throws "Key is invalid." for an empty key and gives
    // "<NoKey>" and the key for a key not stored. The forms with arguments
    // fill the value's "{0}" placeholders; a value that does not format
    // gives "<Error>", the key, the value, the arguments and the failure,
    // separated by commas. None throws for a formatting failure.
    virtual std::string GetString(std::string_view key) const = 0;
    virtual std::string GetString(std::string_view key, const FormatArg& arg0) const = 0;
    virtual std::string GetString(std::string_view key, const FormatArg& arg0,
                                  const FormatArg& arg1) const = 0;
    virtual std::string GetString(std::string_view key, const FormatArg& arg0, const FormatArg& arg1,
                                  const FormatArg& arg2) const = 0;
    virtual std::string GetString(std::string_view key, FormatArgs args) const = 0;

    virtual bool HasRawString(std::string_view key) const = 0;
    // The stored value as it is, braces and all.
    virtual std::string GetRawString(std::string_view key) const = 0;
    // False, keeping the stored value, for a key already stored; a missing
    // value is stored as the empty text.
    virtual bool AddRawString(std::string_view key, std::optional<std::string_view> value) = 0;
    // AddRawString for each entry in order, up to the first refused one; the
    // number added. A whole file at once lets the module size its table once.
    virtual size_t AddRawStrings(std::span<const RawStringEntry> entries) {
        size_t added = 0;
        for (const RawStringEntry& e : entries) {
            if (!AddRawString(e.key, e.value)) break;
            ++added;
        }
        return added;
    }
    virtual bool RemoveRawString(std::string_view key) = 0;
    virtual void RemoveAllRawStrings() = 0;
};

}  // namespace Korvane::Localization

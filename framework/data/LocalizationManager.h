/*
 * Keeps localized strings in one key-to-text map and answers lookups and edits from it. Dictionary
 * loads are handed to m_Loader, whose own events are exposed as this module's load events.
 * LoadPattern is a friend so that it can reach the private functions that forward to the
 * localization helper. Neither the frame update nor shutdown does any work here.
 */
#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <span>
#include <string>

#include "framework/core/KorvaneModule.h"
#include "framework/data/ILocalizationManager.h"
#include "framework/data/LoadPattern.h"
#include "framework/data/StringMap.h"

namespace Korvane::Localization {

// The module behind ILocalizationManager; only KorvaneEntry makes it.
class LocalizationManager final : public KorvaneModule, public ILocalizationManager {
    KORVANE_CLASS(LocalizationManager)
public:
    LocalizationManager();

    ::Korvane::Localization::Language Language() const override { return m_Language; }
    void Language(::Korvane::Localization::Language language) override;
    ::Korvane::Localization::Language SystemLanguage() const override;
    int32_t DictionaryCount() const override { return static_cast<int32_t>(m_Dictionary.size()); }

    KorvaneEvent<LoadDictionarySuccessEventArgs>& LoadDictionarySuccess() override {
        return m_Loader.SuccessEvent();
    }
    KorvaneEvent<LoadDictionaryFailureEventArgs>& LoadDictionaryFailure() override {
        return m_Loader.FailureEvent();
    }
    KorvaneEvent<LoadDictionaryUpdateEventArgs>& LoadDictionaryUpdate() override {
        return m_Loader.UpdateEvent();
    }
    KorvaneEvent<LoadDictionaryDependencyAssetEventArgs>& LoadDictionaryDependencyAsset() override {
        return m_Loader.DependencyAssetEvent();
    }

    void SetResourceManager(Resource::IResourceManager* resourceManager) override {
        m_Loader.SetResourceManager(resourceManager);
    }
    void SetLocalizationHelper(ILocalizationHelper* localizationHelper) override;

    using ILocalizationManager::LoadDictionary;
    void LoadDictionary(const std::string& dictionaryAssetName, int32_t priority,
                        const std::any& userData) override {
        m_Loader.Load(dictionaryAssetName, priority, userData);
    }
    using ILocalizationManager::ParseDictionary;
    bool ParseDictionary(const std::any& dictionaryData, const std::any& userData) override;

    // With no arguments nothing is formatted, so a "{0}" in the text comes back as written.
    std::string GetString(std::string_view key) const override { return GetRawString(key); }
    std::string GetString(std::string_view key, const FormatArg& arg0) const override;
    std::string GetString(std::string_view key, const FormatArg& arg0, const FormatArg& arg1) const override;
    std::string GetString(std::string_view key, const FormatArg& arg0, const FormatArg& arg1,
                          const FormatArg& arg2) const override;
    std::string GetString(std::string_view key, FormatArgs args) const override;

    // Tests for the entry, not its content: a key stored with an empty text still counts as
    // present.
    bool HasRawString(std::string_view key) const override { return Find(key) != nullptr; }
    std::string GetRawString(std::string_view key) const override;
    bool AddRawString(std::string_view key, std::optional<std::string_view> value) override;
    size_t AddRawStrings(std::span<const RawStringEntry> entries) override;
    bool RemoveRawString(std::string_view key) override;
    // Frees the blocks the stored views point into, so a view taken from the map must not outlive
    // this call; strings already returned by GetString are separate copies.
    void RemoveAllRawStrings() override { m_Dictionary.Clear(); }

protected:
    void Update(float, float) override {}
    // Leaves the dictionary filled; its texts go with RemoveAllRawStrings or with the object.
    void Shutdown() override {}

private:
    template <class, class, class, class, class>
    friend class Korvane::LoadPattern;

    // "Key is invalid." for an empty key; nullptr when not stored.
    const std::string_view* Find(std::string_view key) const;
    // The looked-up value formatted by `format`, or the "<NoKey>" or
    // "<Error>" text.
    template <class FormatValue>
    std::string Formatted(std::string_view key, FormatArgs args, FormatValue&& format) const;

    bool HasHelper() const noexcept { return m_LocalizationHelper != nullptr; }
    // Needs a helper: the pointer is used without a check, so HasHelper must be true first. The
    // same holds for ReleaseWithHelper.
    bool LoadWithHelper(const std::string& assetName, const std::any& asset, const std::any& userData) {
        return m_LocalizationHelper->LoadDictionary(assetName, asset, userData);
    }
    void ReleaseWithHelper(const std::any& asset) { m_LocalizationHelper->ReleaseDictionaryAsset(asset); }

    // Values must be added with their text copied into a block, as TryEmplaceWith does; plain
    // TryEmplace would store a view of the caller's memory. Pointers from Find hold only until the
    // next add or removal, which can move entries.
    StringMap<std::string_view> m_Dictionary;  // values view the map's blocks
    // Not owned, so it has to stay alive for as long as loads may call it.
    ILocalizationHelper* m_LocalizationHelper = nullptr;
    ::Korvane::Localization::Language m_Language = ::Korvane::Localization::Language::Unspecified;
    // Declared last and therefore destroyed first, while the dictionary and the helper pointer
    // still exist.
    LoadPattern<LocalizationManager, LoadDictionarySuccessEventArgs, LoadDictionaryFailureEventArgs,
                LoadDictionaryUpdateEventArgs, LoadDictionaryDependencyAssetEventArgs>
        m_Loader;
};

}  // namespace Korvane::Localization

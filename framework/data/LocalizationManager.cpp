/*
 * Answers text lookups by key from one dictionary and lets the helper fill it. The helper must be
 * set before the system language is asked for or a dictionary is parsed; lookups, adds and
 * removals work without it. The GetString forms with arguments share Formatted, which turns an
 * unknown key or a failed format into visible text. An empty key throws in lookups, adds and
 * removals alike.
 */
#include "framework/data/LocalizationManager.h"

#include <exception>

#include "framework/core/KorvaneException.h"
#include "framework/core/Utility.h"

namespace Korvane::Localization {

// The service word Dictionary must match the one given to KORVANE_LOAD_EVENT_ARGS in the interface
// header, because both macros build the same four class names from it.
KORVANE_DEFINE_INTERFACE(ILocalizationManager, "Korvane.Localization.ILocalizationManager")
KORVANE_DEFINE_CLASS(LocalizationManager, "Korvane.Localization.LocalizationManager", KorvaneModule,
                     ILocalizationManager)
KORVANE_DEFINE_LOAD_EVENT_ARGS(Dictionary, "Korvane.Localization")

namespace {

// Filled by position in the field order of LoadTexts. The fields are all plain strings, so a
// swapped pair would compile and report the wrong message. LoadPattern keeps a reference to its
// texts, which is why they have static storage.
const LoadTexts kTexts{
    "Localization helper is invalid.",
    "You must set localization helper first.",
    "Dictionary asset '{0}' is not exist.",
    "Load dictionary failure in helper, asset name '{0}'.",
    "Load dictionary failure, asset name '{0}', status '{1}', error message '{2}'.",
};

// Indexed by the numeric value of Language, so the order must follow the enum: English is 14 and
// Vietnamese, the last, is 50. An entry too many does not compile, but one too few leaves a null
// pointer at the end.
constexpr const char* kLanguageNames[LanguageCount] = {
    "Unspecified",
    "Afrikaans",
    "Albanian",
    "Arabic",
    "Basque",
    "Belarusian",
    "Bulgarian",
    "Catalan",
    "ChineseSimplified",
    "ChineseTraditional",
    "Croatian",
    "Czech",
    "Danish",
    "Dutch",
    "English",
    "Estonian",
    "Faroese",
    "Finnish",
    "French",
    "Georgian",
    "German",
    "Greek",
    "Hebrew",
    "Hungarian",
    "Icelandic",
    "Indonesian",
    "Italian",
    "Japanese",
    "Korean",
    "Latvian",
    "Lithuanian",
    "Macedonian",
    "Malayalam",
    "Norwegian",
    "Persian",
    "Polish",
    "PortugueseBrazil",
    "PortuguesePortugal",
    "Romanian",
    "Russian",
    "SerboCroatian",
    "SerbianCyrillic",
    "SerbianLatin",
    "Slovak",
    "Slovenian",
    "Spanish",
    "Swedish",
    "Thai",
    "Turkish",
    "Ukrainian",
    "Vietnamese",
};

// An argument's text for the "<Error>" text. An argument whose text form
// fails is named by that failure instead, so nothing escapes GetString.
void AppendArgument(std::string& text, const FormatArg& arg) {
    try {
        // Built apart from the result, so an argument that fails halfway leaves no partial text
        // behind.
        std::string part;
        arg.AppendTo(part);
        text += part;
    } catch (...) {
        text += ExceptionText(std::current_exception());
    }
}

}  // namespace

std::string ToString(Language language) {
    const auto index = static_cast<size_t>(language);
    // The enum is stored in a uint8_t, so a cast can produce values past the table: 14 gives
    // "English", 51 gives "51".
    return index < std::size(kLanguageNames) ? kLanguageNames[index] : std::to_string(index);
}

LocalizationManager::LocalizationManager() : m_Loader(*this, kTexts) {}

// The type is written in full because inside the class the plain name Language finds the member
// functions.
void LocalizationManager::Language(::Korvane::Localization::Language language) {
    if (language == ::Korvane::Localization::Language::Unspecified)
        throw KorvaneException("Language is invalid.");
    m_Language = language;
}

::Korvane::Localization::Language LocalizationManager::SystemLanguage() const {
    m_Loader.CheckHelperSet();
    return m_LocalizationHelper->SystemLanguage();
}

void LocalizationManager::SetLocalizationHelper(ILocalizationHelper* localizationHelper) {
    // Checked before the assignment, so a null helper throws and the earlier one stays in use.
    m_Loader.CheckHelper(localizationHelper);
    m_LocalizationHelper = localizationHelper;
}

bool LocalizationManager::ParseDictionary(const std::any& dictionaryData, const std::any& userData) {
    // Outside RunWrapped, so a missing helper is reported in its own words and not as a parse
    // error. Entries the helper adds before it fails are not taken back here.
    m_Loader.CheckHelperSet();
    return RunWrapped([&] { return m_LocalizationHelper->ParseDictionary(dictionaryData, userData); },
                      [](const std::string& error) {
                          return Utility::Text::Format("Can not parse dictionary with exception '{0}'.",
                                                       error);
                      });
}

// Gives null for a key that is not stored, and otherwise a pointer to the dictionary's own view of
// the value, not a copy.
const std::string_view* LocalizationManager::Find(std::string_view key) const {
    if (key.empty()) throw KorvaneException("Key is invalid.");
    return m_Dictionary.Find(key);
}

// The callable does the formatting with the caller's arguments; args serves only to list them in
// the error text. If the value "{5}" under the key Score fails with the arguments 3 and 4, the
// result is "<Error>Score,{5},3,4," followed by the failure.
template <class FormatValue>
std::string LocalizationManager::Formatted(std::string_view key, FormatArgs args,
                                           FormatValue&& format) const {
    // Kept outside the try block, so the exception for an empty key reaches the caller.
    const std::string_view* value = Find(key);
    if (!value) return Utility::Text::Format("<NoKey>{0}", key);
    try {
        return format(*value);
    } catch (...) {
        const std::string error = ExceptionText(std::current_exception());
        std::string text = "<Error>";
        text.append(key).append(",").append(*value);
        // Without an argument list the error text goes straight from the value to the failure.
        if (!args.IsMissing()) {
            for (const FormatArg& arg : args.Span()) {
                text += ',';
                AppendArgument(text, arg);
            }
        }
        text.append(",").append(error);
        return text;
    }
}

std::string LocalizationManager::GetString(std::string_view key, const FormatArg& arg0) const {
    return Formatted(key, {arg0}, [&](std::string_view value) { return Utility::Text::Format(value, arg0); });
}

std::string LocalizationManager::GetString(std::string_view key, const FormatArg& arg0,
                                           const FormatArg& arg1) const {
    return Formatted(key, {arg0, arg1},
                     [&](std::string_view value) { return Utility::Text::Format(value, arg0, arg1); });
}

std::string LocalizationManager::GetString(std::string_view key, const FormatArg& arg0, const FormatArg& arg1,
                                           const FormatArg& arg2) const {
    return Formatted(key, {arg0, arg1, arg2},
                     [&](std::string_view value) { return Utility::Text::Format(value, arg0, arg1, arg2); });
}

std::string LocalizationManager::GetString(std::string_view key, FormatArgs args) const {
    return Formatted(key, args, [&](std::string_view value) { return Utility::Text::Format(value, args); });
}

std::string LocalizationManager::GetRawString(std::string_view key) const {
    const std::string_view* value = Find(key);
    // The value is never formatted, so stray braces cannot cause an error text here.
    return value ? std::string(*value) : Utility::Text::Format("<NoKey>{0}", key);
}

bool LocalizationManager::AddRawString(std::string_view key, std::optional<std::string_view> value) {
    // Refusing the empty key on entry means it is never stored. A missing value becomes the empty
    // text and cannot be told from one afterwards.
    if (key.empty()) throw KorvaneException("Key is invalid.");
    // One lookup: a stored key keeps its value.
    return m_Dictionary.TryEmplaceWith(key, value.value_or(std::string_view()),
                                       [](std::string_view stored) { return stored; });
}

size_t LocalizationManager::AddRawStrings(std::span<const RawStringEntry> entries) {
    // Those before an empty key are added, as one by one.
    const size_t added = m_Dictionary.TryEmplaceAll(
        entries, [](const RawStringEntry& e) { return !e.key.empty(); },
        [](const RawStringEntry& e) { return e.key; }, [](const RawStringEntry& e) { return e.value; },
        [](const RawStringEntry&, std::string_view stored) { return stored; });
    // When the run stopped early, added is the index of the refused entry, and its key tells why.
    // Keys a, b, a return 2 for the duplicate; a, empty, c store a and then throw. The size test
    // comes first because added equals the size when all went in.
    if (added < entries.size() && entries[added].key.empty()) throw KorvaneException("Key is invalid.");
    return added;
}

bool LocalizationManager::RemoveRawString(std::string_view key) {
    if (key.empty()) throw KorvaneException("Key is invalid.");
    return m_Dictionary.Erase(key);
}

}  // namespace Korvane::Localization

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The device's language as the platform reports it. Here it comes from the
// POSIX locale settings (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, first one set).
namespace Engine {

enum class SystemLanguage : uint8_t {
    Afrikaans,
    Arabic,
    Basque,
    Belarusian,
    Bulgarian,
    Catalan,
    Chinese,
    Czech,
    Danish,
    Dutch,
    English,
    Estonian,
    Faroese,
    Finnish,
    French,
    German,
    Greek,
    Hebrew,
    Hungarian,
    Icelandic,
    Indonesian,
    Italian,
    Japanese,
    Korean,
    Latvian,
    Lithuanian,
    Norwegian,
    Polish,
    Portuguese,
    Romanian,
    Russian,
    SerboCroatian,
    Slovak,
    Slovenian,
    Spanish,
    Swedish,
    Thai,
    Turkish,
    Ukrainian,
    Vietnamese,
    ChineseSimplified,
    ChineseTraditional,
    Unknown,
};

std::string ToString(SystemLanguage language);
// A locale name such as "de_DE.UTF-8", "zh_TW" or "pt"; Unknown for "C",
// "POSIX", the empty name and languages outside the list.
SystemLanguage SystemLanguageOfLocale(std::string_view locale);
SystemLanguage CurrentSystemLanguage();

}  // namespace Engine

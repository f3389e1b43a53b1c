/*
 * Turns locale names into SystemLanguage values and those values into their names.
 * CurrentSystemLanguage picks one environment variable, cuts it to its first entry and passes that
 * to SystemLanguageOfLocale, which looks the language code up in a table and looks further into
 * the name for Chinese alone. Unknown is the answer when nothing fits; no state is kept between
 * calls.
 */
#include "platform/kit/SystemLanguage.h"

#include <cstdlib>
#include <iterator>

namespace Engine {

namespace {

// Indexed by the enum's numeric value, so the order must match SystemLanguage exactly: German is
// 15 and kNames[15] is "German". A language added to the enum needs its name at the same place.
constexpr const char* kNames[] = {
    "Afrikaans",
    "Arabic",
    "Basque",
    "Belarusian",
    "Bulgarian",
    "Catalan",
    "Chinese",
    "Czech",
    "Danish",
    "Dutch",
    "English",
    "Estonian",
    "Faroese",
    "Finnish",
    "French",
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
    "Norwegian",
    "Polish",
    "Portuguese",
    "Romanian",
    "Russian",
    "SerboCroatian",
    "Slovak",
    "Slovenian",
    "Spanish",
    "Swedish",
    "Thai",
    "Turkish",
    "Ukrainian",
    "Vietnamese",
    "ChineseSimplified",
    "ChineseTraditional",
    "Unknown",
};

struct Code {
    std::string_view code;
    SystemLanguage language;
};
// Several codes may share a language, as "he" and "iw" do for Hebrew. The comparison respects
// case, so "DE" finds nothing.
constexpr Code kCodes[] = {
    {"af", SystemLanguage::Afrikaans},     {"ar", SystemLanguage::Arabic},
    {"eu", SystemLanguage::Basque},        {"be", SystemLanguage::Belarusian},
    {"bg", SystemLanguage::Bulgarian},     {"ca", SystemLanguage::Catalan},
    {"zh", SystemLanguage::Chinese},       {"cs", SystemLanguage::Czech},
    {"da", SystemLanguage::Danish},        {"nl", SystemLanguage::Dutch},
    {"en", SystemLanguage::English},       {"et", SystemLanguage::Estonian},
    {"fo", SystemLanguage::Faroese},       {"fi", SystemLanguage::Finnish},
    {"fr", SystemLanguage::French},        {"de", SystemLanguage::German},
    {"el", SystemLanguage::Greek},         {"he", SystemLanguage::Hebrew},
    {"iw", SystemLanguage::Hebrew},        {"hu", SystemLanguage::Hungarian},
    {"is", SystemLanguage::Icelandic},     {"id", SystemLanguage::Indonesian},
    {"in", SystemLanguage::Indonesian},    {"it", SystemLanguage::Italian},
    {"ja", SystemLanguage::Japanese},      {"ko", SystemLanguage::Korean},
    {"lv", SystemLanguage::Latvian},       {"lt", SystemLanguage::Lithuanian},
    {"no", SystemLanguage::Norwegian},     {"nb", SystemLanguage::Norwegian},
    {"nn", SystemLanguage::Norwegian},     {"pl", SystemLanguage::Polish},
    {"pt", SystemLanguage::Portuguese},    {"ro", SystemLanguage::Romanian},
    {"ru", SystemLanguage::Russian},       {"sh", SystemLanguage::SerboCroatian},
    {"hr", SystemLanguage::SerboCroatian}, {"sr", SystemLanguage::SerboCroatian},
    {"sk", SystemLanguage::Slovak},        {"sl", SystemLanguage::Slovenian},
    {"es", SystemLanguage::Spanish},       {"sv", SystemLanguage::Swedish},
    {"th", SystemLanguage::Thai},          {"tr", SystemLanguage::Turkish},
    {"uk", SystemLanguage::Ukrainian},     {"vi", SystemLanguage::Vietnamese},
};

}  // namespace

std::string ToString(SystemLanguage language) {
    const auto index = static_cast<size_t>(language);
    // A value past the table, such as 200 cast to the enum, prints as its number instead of
    // reading out of bounds.
    return index < std::size(kNames) ? kNames[index] : std::to_string(index);
}

SystemLanguage SystemLanguageOfLocale(std::string_view locale) {
    // "de_DE.UTF-8" is cut at the underscore to "de"; a name without a separator is taken whole.
    const std::string_view code = locale.substr(0, locale.find_first_of("_.@-"));
    for (const Code& entry : kCodes) {
        if (entry.code != code) continue;
        if (entry.language != SystemLanguage::Chinese) return entry.language;
        // zh_CN and zh_SG write simplified, zh_TW, zh_HK, zh_MO and "Hant" traditional.
        const std::string_view rest = locale.substr(code.size());
        for (std::string_view traditional : {"TW", "HK", "MO", "Hant"})
            if (rest.find(traditional) != std::string_view::npos) return SystemLanguage::ChineseTraditional;
        for (std::string_view simplified : {"CN", "SG", "Hans"})
            if (rest.find(simplified) != std::string_view::npos) return SystemLanguage::ChineseSimplified;
        // A bare "zh" names neither region nor script.
        return SystemLanguage::Chinese;
    }
    return SystemLanguage::Unknown;
}

SystemLanguage CurrentSystemLanguage() {
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // A variable set to the empty string counts as unset. The first filled one decides, even
        // when its language turns out Unknown.
        if (value && *value) {
            const std::string_view text(value);
            // LANGUAGE may hold a list: "de:en" gives "de", and the later entries are not tried.
            return SystemLanguageOfLocale(text.substr(0, text.find(':')));
        }
    }
    return SystemLanguage::Unknown;
}

}  // namespace Engine

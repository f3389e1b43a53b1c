/*
 * Tests the localization manager, fetched from KorvaneEntry with two strings already in its
 * dictionary. Lookups format a stored text with their arguments and turn failures into marked
 * text, while an empty key or a missing helper throws. The longest test keeps a std::map beside
 * the dictionary and compares the two after loads, removals and replacements. The remaining tests
 * cover where a batch add stops, the current and system language, and the checks made before a
 * dictionary load.
 */
#include "framework/data/ILocalizationManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/KorvaneEntry.h"
#include "framework/data/DataModules.h"
#include "tests/framework/core/KorvaneMessage.h"
#include "tests/framework/data/ScriptedResourceManager.h"

namespace {

using KorvaneTest::KorvaneMessage;

using namespace Korvane;
using namespace Korvane::Localization;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Answers a fixed system language. Its load and parse report success without adding any string, so
// it suits tests that need a helper to be set but no dictionary content.
struct FixedLanguageHelper final : ILocalizationHelper {
    Language SystemLanguage() const override { return Language::Thai; }
    bool LoadDictionary(const std::string&, const std::any&, const std::any&) override { return true; }
    bool ParseDictionary(const std::any&, const std::any&) override { return true; }
    void ReleaseDictionaryAsset(const std::any&) override {}
};

// An argument whose text form fails.
struct Broken {
    std::string ToString() const { throw std::runtime_error("no text"); }
};

class LocalizationManagerTest : public ::testing::Test {
protected:
    // These two strings are part of the counts checked later. "Two" uses only {1}, so it needs at
    // least two arguments, which makes a single argument an easy way to provoke a format failure.
    void SetUp() override {
        RegisterDataModules();
        localization = KorvaneEntry::GetModule<ILocalizationManager>();
        localization->AddRawString("Hello", "Hi {0}");
        localization->AddRawString("Two", "{1}");
    }
    void TearDown() override { KorvaneEntry::Shutdown(); }

    ILocalizationManager* localization = nullptr;
};

TEST_F(LocalizationManagerTest, GetStringFormsFormatTheirArguments) {
    // Without arguments nothing is formatted, so the placeholder stays in the text.
    EXPECT_EQ(localization->GetString("Hello"), "Hi {0}");
    EXPECT_EQ(localization->GetRawString("Hello"), "Hi {0}");
    EXPECT_EQ(localization->GetString("Hello", "Ann"), "Hi Ann");
    EXPECT_EQ(localization->GetString("Hello", "Ann", 2), "Hi Ann");  // an extra argument is ignored
    EXPECT_EQ(localization->GetString("Two", 1, 2, 3), "2");
    EXPECT_EQ(localization->GetString("Two", {1, "b"}), "b");
}

TEST_F(LocalizationManagerTest, MissingKeysAndFormatFailuresNeverThrow) {
    // The key is looked up before the arguments matter: even the missing argument list gives the
    // <NoKey> text and not an error.
    for (const std::string& text :
         {localization->GetString("Nope"), localization->GetString("Nope", 1),
          localization->GetString("Nope", 1, 2), localization->GetString("Nope", 1, 2, 3),
          localization->GetString("Nope", std::nullopt)}) {
        EXPECT_EQ(text, "<NoKey>Nope");
    }
    // One argument fills only index 0, so {1} fails. The error text lists the key, the format, the
    // arguments and then the reason, separated by commas.
    EXPECT_THAT(localization->GetString("Two", "a"), StartsWith("<Error>Two,{1},a,"));
    EXPECT_THAT(localization->GetString("Two", "a"), HasSubstr("Index"));
    // std::nullopt stands for a missing argument list, which is an error of its own and not the
    // same as an empty argument.
    EXPECT_THAT(localization->GetString("Two", std::nullopt), StartsWith("<Error>Two,{1},"));
    EXPECT_THAT(localization->GetString("Two", std::nullopt), HasSubstr("Args is invalid."));
    // A missing element is an empty part.
    EXPECT_THAT(localization->GetString("Hello", {FormatArg(), 1, 2}), ::testing::Eq("Hi "));
    localization->AddRawString("Bad", "{0} {3}");
    // Index 3 is out of range for two arguments. The missing first one prints as nothing, which
    // leaves the two commas in a row before x.
    EXPECT_THAT(localization->GetString("Bad", {FormatArg(), "x"}), StartsWith("<Error>Bad,{0} {3},,x,"));
    // An argument whose text form throws is named by its failure.
    const Broken broken;
    const std::string text = localization->GetString("Two", broken);
    EXPECT_THAT(text, StartsWith("<Error>Two,{1},"));
    EXPECT_THAT(text, HasSubstr("no text"));
}

TEST_F(LocalizationManagerTest, RawStringsAndKeys) {
    // A missing value is stored as an empty string, and the key counts as present.
    EXPECT_TRUE(localization->AddRawString("Empty", std::nullopt));
    EXPECT_EQ(localization->GetRawString("Empty"), "");
    // An existing key is refused and its value kept; replacing one takes a removal first.
    EXPECT_FALSE(localization->AddRawString("Hello", "other"));
    EXPECT_EQ(localization->GetRawString("Hello"), "Hi {0}");
    EXPECT_FALSE(localization->RemoveRawString("Nope"));
    EXPECT_TRUE(localization->RemoveRawString("Two"));
    // "Hello" and "Empty" remain, as "Two" has just been removed.
    EXPECT_EQ(localization->DictionaryCount(), 2);
    // An unknown key gets false or marked text, but an empty key throws from each of these calls.
    for (auto call : std::vector<std::function<void()>>{
             [&] { localization->AddRawString("", "x"); }, [&] { localization->RemoveRawString(""); },
             [&] { localization->GetString("", 1); }, [&] { localization->GetRawString(""); }}) {
        EXPECT_EQ(KorvaneMessage(call), "Key is invalid.");
    }
    localization->RemoveAllRawStrings();
    EXPECT_EQ(localization->DictionaryCount(), 0);
}

// Each AddRawStrings call is one load whose texts share one block; the
// sources are gone before the entries are read, and removals, replacements
// and later loads free blocks around entries that must stay readable (the
// sanitizer build reports any read of freed memory).
TEST_F(LocalizationManagerTest, EntriesOutliveTheirSourcesAndOtherLoadsRemovalsAndReplacements) {
    // Starts with the strings from SetUp, since check compares the total count as well.
    std::map<std::string, std::string> expected{{"Hello", "Hi {0}"}, {"Two", "{1}"}};
    // Adds count entries in one call and records them in expected. The texts are finished before
    // any entry is built, because growing the vector may move its strings and would invalidate
    // entries that refer to them.
    const auto load = [&](const std::string& prefix, int count) {
        std::vector<std::string> texts;
        for (int i = 0; i < count; ++i) {
            texts.push_back(prefix + std::to_string(i));
            texts.push_back("value of " + prefix + std::to_string(i) + " long enough to need its own memory");
        }
        std::vector<RawStringEntry> entries;
        for (size_t i = 0; i < texts.size(); i += 2) entries.push_back({texts[i], texts[i + 1]});
        EXPECT_EQ(localization->AddRawStrings(entries), static_cast<size_t>(count));
        for (size_t i = 0; i < texts.size(); i += 2) expected[texts[i]] = texts[i + 1];
        // Overwrites the sources after expected has its copies. If the manager had kept references
        // to them, the lookups would return '#' characters.
        for (std::string& text : texts) std::fill(text.begin(), text.end(), '#');
    };
    const auto check = [&] {
        // A failed ASSERT returns only from this lambda, and the test itself goes on.
        ASSERT_EQ(localization->DictionaryCount(), static_cast<int32_t>(expected.size()));
        for (const auto& [key, value] : expected) EXPECT_EQ(localization->GetRawString(key), value) << key;
    };
    load("a.", 40);
    load("b.", 40);
    check();
    // All of one load but one entry: its block stays for that entry.
    for (int i = 1; i < 40; ++i) {
        ASSERT_TRUE(localization->RemoveRawString("a." + std::to_string(i)));
        expected.erase("a." + std::to_string(i));
    }
    // A replacement is a removal and an add, alone or in the next load.
    ASSERT_TRUE(localization->RemoveRawString("b.5"));
    ASSERT_TRUE(localization->AddRawString("b.5", std::string("replaced by hand")));
    expected["b.5"] = "replaced by hand";
    ASSERT_TRUE(localization->RemoveRawString("b.6"));
    {
        std::string key = "b.6", value = "back in a later load, long enough to need its own memory";
        const RawStringEntry again[] = {{key, value}};
        ASSERT_EQ(localization->AddRawStrings(again), 1u);
        expected[key] = value;
        std::fill(value.begin(), value.end(), '#');
    }
    // Makes 343 entries in all: the two from SetUp, a.0, the forty of b. with both replacements,
    // and these 300.
    load("c.", 300);
    check();
    localization->RemoveAllRawStrings();
    expected.clear();
    // Uses keys from the first load again. All three must be accepted, which shows that clearing
    // left no old key behind.
    load("a.", 3);
    check();
}

TEST_F(LocalizationManagerTest, AddRawStringsStopsWhereOneByOneWould) {
    // k1 goes in, "Hello" is already taken and ends the batch, and k2 is never reached, so the
    // answer is 1.
    const RawStringEntry repeated[] = {{"k1", "1"}, {"Hello", "x"}, {"k2", "2"}};
    EXPECT_EQ(localization->AddRawStrings(repeated), 1u);
    EXPECT_EQ(localization->GetRawString("Hello"), "Hi {0}");
    // A key repeated inside one batch stops it too, and the first value stays.
    const RawStringEntry inFile[] = {{"k3", "3"}, {"k3", "4"}};
    EXPECT_EQ(localization->AddRawStrings(inFile), 1u);
    EXPECT_EQ(localization->GetRawString("k3"), "3");
    // The exception does not undo earlier work: k4 remains, while k5 after the empty key is not
    // added.
    const RawStringEntry emptyKey[] = {{"k4", "4"}, {"", "x"}, {"k5", "5"}};
    EXPECT_EQ(KorvaneMessage([&] { localization->AddRawStrings(emptyKey); }), "Key is invalid.");
    EXPECT_TRUE(localization->HasRawString("k4"));
    EXPECT_FALSE(localization->HasRawString("k5"));
    // A repeated key before an empty one is the answer, as one by one.
    const RawStringEntry repeatedFirst[] = {{"k1", "1"}, {"", "x"}};
    EXPECT_EQ(localization->AddRawStrings(repeatedFirst), 0u);
    // "Hello", "Two", k1, k3 and k4.
    EXPECT_EQ(localization->DictionaryCount(), 5);
}

TEST_F(LocalizationManagerTest, LanguageAndSystemLanguage) {
    EXPECT_EQ(localization->Language(), Language::Unspecified);
    EXPECT_EQ(KorvaneMessage([&] { localization->SystemLanguage(); }),
              "You must set localization helper first.");
    // Unspecified is the starting value, but the setter refuses it, so a language once set cannot
    // be taken back this way.
    EXPECT_EQ(KorvaneMessage([&] { localization->Language(Language::Unspecified); }), "Language is invalid.");
    localization->Language(Language::Malayalam);
    EXPECT_EQ(localization->Language(), Language::Malayalam);
    FixedLanguageHelper helper;
    localization->SetLocalizationHelper(&helper);
    EXPECT_EQ(localization->SystemLanguage(), Language::Thai);
    // Pins the numeric values: inserting or reordering enumerators ahead of these would shift them
    // and fail here.
    EXPECT_EQ(static_cast<int>(Language::English), 14);
    EXPECT_EQ(static_cast<int>(Language::Vietnamese), 50);
    EXPECT_EQ(ToString(Language::ChineseSimplified), "ChineseSimplified");
}

TEST_F(LocalizationManagerTest, LoadUsesTheDictionaryTexts) {
    ScriptedResourceManager resources;
    localization->SetResourceManager(&resources);
    // The missing helper is reported before the missing asset. The same call fails on the asset
    // only after a helper has been set.
    EXPECT_EQ(KorvaneMessage([&] { localization->LoadDictionary("d.txt"); }),
              "You must set localization helper first.");
    // Null is refused with an exception, so the setter cannot be used to clear the helper.
    EXPECT_EQ(KorvaneMessage([&] { localization->SetLocalizationHelper(nullptr); }),
              "Localization helper is invalid.");
    FixedLanguageHelper helper;
    localization->SetLocalizationHelper(&helper);
    EXPECT_EQ(KorvaneMessage([&] { localization->LoadDictionary("d.txt"); }),
              "Dictionary asset 'd.txt' is not exist.");
}

}  // namespace

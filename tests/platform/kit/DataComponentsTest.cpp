// The kit's data components end to end: component, module, resource module,
// files in a temporary folder, events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "framework/core/KorvaneEntry.h"
#include "framework/core/ReferencePool.h"
#include "platform/engine/EngineLog.h"
#include "platform/kit/BaseComponent.h"
#include "platform/kit/ConfigComponent.h"
#include "platform/kit/DataHelperSupport.h"
#include "platform/kit/DataTableComponent.h"
#include "platform/kit/DefaultConfigHelper.h"
#include "platform/kit/DefaultDataTableHelper.h"
#include "platform/kit/DefaultLocalizationHelper.h"
#include "platform/kit/KitComponents.h"
#include "platform/kit/LocalizationComponent.h"
#include "platform/kit/ResourceComponent.h"
#include "tests/framework/data/SampleFiles.h"
#include "tests/platform/engine/EngineTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace Korvane;
using Korvane::Localization::Language;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Builds a scene with the base, resource, config, localization and data table components over a
// folder of small sample files. The journal records the outcomes of config loads only; tests of
// the other components subscribe to those events themselves. Loads are answered during
// engine.Step, so a test requests, steps and then checks.
class DataComponentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Kit::RegisterKitComponents();
        // The test's name is part of the folder name, so the tests of this fixture do not share
        // files.
        folder = std::filesystem::temp_directory_path() /
                 ("kit-data-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder / "Config");
        // The line starting with # is not data. The file mixes both kinds of line ending and
        // writes TRUE in capitals, and the values must still be read.
        Write("Config/Game.txt", "#\tName\t\tValue\r\n\tSpeed\t\t2.5\n\tDebug\t\tTRUE\n");
        Write("Config/Game.bytes", PairFileBytes({"Lives", "3", "Title", "Ostel"}));
        // The first line splits into four columns, "", A, "" and 1, but the second into only
        // three, "", B and 2. The load therefore fails after one good line.
        Write("Config/Broken.txt", "\tA\t\t1\n\tB\t2\n");
        Write("Config/en.txt", "\tHello\t\tHi {0}\n");
        Write("Config/Weapons.txt", WeaponTableText({{1, 10, 2, "Sword"}, {2, 7, 3, "Axe"}}));
        Write("Config/Weapons.bytes", WeaponTableBytes({{5, 1, 1, "Bow"}}));
        Write("Config/Broken.bytes", std::vector<uint8_t>{8, 0, 0, 0, 1, 3, 'a', 'b', 'c', 0});
        // Must be set before the components start, because the localization component takes its
        // language from the system at that point.
        setenv("LANGUAGE", "de_DE.UTF-8", 1);

        auto scene = std::make_unique<Engine::Scene>("Main");
        Engine::SceneObject* root = scene->CreateObject("Korvane");
        root->AddComponent<Kit::BaseComponent>();
        root->AddComponent<Kit::ResourceComponent>()->ContentFolder = folder.string();
        config = root->AddComponent<Kit::ConfigComponent>();
        // The component decides at its start which module events to subscribe to, so the switch
        // has to be set before the first step.
        config->EnableLoadUpdateEvent = true;
        localization = root->AddComponent<Kit::LocalizationComponent>();
        dataTables = root->AddComponent<Kit::DataTableComponent>();
        base = root;
        engine.Load(std::move(scene));
        // The first step starts the components; the tests use their modules right after SetUp and
        // rely on this.
        engine.Step();
        // The user data is read as a string. A config load that succeeds in this fixture must
        // therefore pass a std::string, or the any_cast throws.
        config->LoadSuccess.Subscribe([this](Object*, const Kit::DataLoadSuccess& e) {
            journal.push_back("success " + e.name + " " + e.assetName + " " +
                              std::any_cast<std::string>(e.userData));
        });
        config->LoadFailure.Subscribe([this](Object*, const Kit::DataLoadFailure& e) {
            journal.push_back("failure " + e.name + " " + e.errorMessage);
        });
    }
    // The runtime goes first, while the folder and the language variable are still there for its
    // components.
    void TearDown() override {
        engine.runtime.reset();
        unsetenv("LANGUAGE");
        std::filesystem::remove_all(folder);
    }
    // Binary mode keeps the line endings as given on every platform. The subfolder in the name
    // must exist already.
    void Write(const std::string& name, std::string_view text) {
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Counts the references taken from all pools and not yet returned. After the loads have been
    // answered it must be 0, whether they succeeded or failed.
    int Using() const {
        int count = 0;
        for (const auto& info : ReferencePool::GetAllReferencePoolInfos())
            count += info.UsingReferenceCount();
        return count;
    }

    // Members are destroyed in reverse order, so the capture, declared before the engine, is there
    // for everything the engine logs from its creation to its end.
    Engine::LogCapture log;
    EngineTest::FakeRuntime engine;
    std::filesystem::path folder;
    Engine::SceneObject* base = nullptr;
    Kit::ConfigComponent* config = nullptr;
    Kit::LocalizationComponent* localization = nullptr;
    Kit::DataTableComponent* dataTables = nullptr;
    std::vector<std::string> journal;
};

TEST_F(DataComponentsTest, TextAndBinaryConfigFilesLoadThroughTheComponent) {
    // Both files load under the same config name, and their values end up side by side in the one
    // config module: Speed comes from the text file, Lives from the binary one.
    config->LoadConfig("Game", "Config/Game.txt", 0, std::string("first"));
    config->LoadConfig("Game", "Config/Game.bytes", 0, std::string("second"));
    EXPECT_TRUE(journal.empty());  // answered on a later frame
    // One step answers both loads, in the order they were requested.
    engine.Step();
    EXPECT_THAT(journal,
                ElementsAre("success Game Config/Game.txt first", "success Game Config/Game.bytes second"));
    auto* module = KorvaneEntry::GetModule<Config::IConfigManager>();
    EXPECT_FLOAT_EQ(module->GetFloat("Speed"), 2.5f);
    EXPECT_TRUE(module->GetBool("Debug"));
    EXPECT_EQ(module->GetInt("Lives"), 3);
    EXPECT_EQ(module->GetString("Title"), "Ostel");
    EXPECT_EQ(Using(), 0);  // every load record went back
}

TEST_F(DataComponentsTest, UpdateAndDependencyEventsAreSubscribedOnlyByTheirSwitches) {
    EXPECT_TRUE(config->Module()->LoadConfigSuccess().HasHandlers());
    EXPECT_TRUE(config->Module()->LoadConfigFailure().HasHandlers());
    // Only the config component had its update switch turned on in SetUp. The other two keep their
    // defaults, so their optional events have no handlers, while failures are handled without a
    // switch.
    EXPECT_TRUE(config->Module()->LoadConfigUpdate().HasHandlers());
    EXPECT_FALSE(config->Module()->LoadConfigDependencyAsset().HasHandlers());
    EXPECT_FALSE(localization->Module()->LoadDictionaryUpdate().HasHandlers());
    EXPECT_FALSE(dataTables->Module()->LoadDataTableDependencyAsset().HasHandlers());
    EXPECT_TRUE(dataTables->Module()->LoadDataTableFailure().HasHandlers());
}

TEST_F(DataComponentsTest, BadFilesAndMissingAssetsReportTheirFailure) {
    config->LoadConfig("Broken", "Config/Broken.txt");
    engine.Step();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_THAT(journal[0], HasSubstr("failure Broken "));
    EXPECT_THAT(journal[0], HasSubstr("Load config failure in helper, asset name 'Config/Broken.txt'."));
    // The warning quotes the whole text of the file, not just the line that failed.
    EXPECT_THAT(log.Texts(Engine::LogLevel::Warning),
                ElementsAre(HasSubstr("Can not parse config '\tA\t\t1\n")));
    EXPECT_EQ(KorvaneEntry::GetModule<Config::IConfigManager>()->GetInt("A"), 1);  // kept

    // An asset that does not exist throws from the call itself, so no step is needed. An empty
    // name, in contrast, is only logged as an error and the call returns.
    EXPECT_THROW(config->LoadConfig("Nope", "Config/Nope.txt"), KorvaneException);
    config->LoadConfig("", "Config/Game.txt");
    EXPECT_THAT(log.Texts(Engine::LogLevel::Error), ElementsAre("Config name is invalid."));
    // Covers the throwing call too: it must give back whatever it had taken from the pools.
    EXPECT_EQ(Using(), 0);
}

TEST_F(DataComponentsTest, LocalizationSetsTheSystemLanguageAndLoadsDictionaries) {
    auto* module = KorvaneEntry::GetModule<Localization::ILocalizationManager>();
    // Follows from LANGUAGE=de_DE.UTF-8 in SetUp.
    EXPECT_EQ(module->Language(), Language::German);
    int loaded = 0;
    localization->LoadSuccess.Subscribe([&](Object*, const Kit::DataLoadSuccess& e) {
        EXPECT_EQ(e.name, "en");
        ++loaded;
    });
    // The dictionary's name is only a label here: "en" loads although the current language is
    // German.
    localization->LoadDictionary("en", "Config/en.txt");
    engine.Step();
    EXPECT_EQ(loaded, 1);
    // The argument replaces {0} in the stored text "Hi {0}".
    EXPECT_EQ(module->GetString("Hello", "Ann"), "Hi Ann");
}

TEST_F(DataComponentsTest, DataTablesLoadInBothFormsAndBadFilesFail) {
    std::vector<std::string> events;
    dataTables->LoadSuccess.Subscribe(
        [&](Object*, const Kit::DataLoadSuccess& e) { events.push_back("ok " + e.name); });
    dataTables->LoadFailure.Subscribe([&](Object*, const Kit::DataLoadFailure& e) {
        events.push_back("failed " + e.name + ": " + e.errorMessage);
    });
    // The template form stores the table under its row type alone. The next two calls pass the
    // type as a value together with a table name, which lets several tables of the same row type
    // exist at once.
    dataTables->LoadDataTable<WeaponRow>("Weapons", "Config/Weapons.txt");
    dataTables->LoadDataTable(&WeaponRow::StaticType(), "Ranged", "Ranged", "Config/Weapons.bytes");
    dataTables->LoadDataTable(&WeaponRow::StaticType(), "Broken", "Broken", "Config/Broken.bytes");
    // All three loads are answered in this step in request order, and the failure of the last one
    // does not disturb the others.
    engine.Step();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], "ok Weapons");
    EXPECT_EQ(events[1], "ok Ranged");
    EXPECT_THAT(events[2], HasSubstr("failed Broken: "));
    EXPECT_THAT(events[2], HasSubstr("Data row segments is invalid."));
    auto* module = KorvaneEntry::GetModule<DataTable::IDataTableManager>();
    // Rows are looked up by their id, the first value of a sample row, and not by position: 2 is
    // Axe, and 5 is the only row of the other table.
    EXPECT_EQ(module->GetDataTable<WeaponRow>()->GetDataRow(2)->name, "Axe");
    EXPECT_EQ(module->GetDataTable<WeaponRow>("Ranged")->GetDataRow(5)->name, "Bow");
    // A table that fails to load is not left behind, unlike a config file, whose good lines stay.
    EXPECT_FALSE(module->HasDataTable<WeaponRow>("Broken"));
    // The broken file's string table is unreadable as well.
    EXPECT_THAT(
        log.Texts(Engine::LogLevel::Warning),
        ElementsAre(HasSubstr("Verification failure."), HasSubstr("Can not get data table user data"),
                    HasSubstr("Load data table failure, asset name 'Config/Broken.bytes', error message '")));

    // Bad arguments are refused at the call with a logged error; there is no exception and no
    // event to wait for.
    dataTables->LoadDataTable(nullptr, "X", "", "Config/Weapons.txt");
    dataTables->LoadDataTable(&WeaponRow::StaticType(), "", "", "Config/Weapons.txt");
    EXPECT_THAT(log.Texts(Engine::LogLevel::Error),
                ElementsAre("Data row type is invalid.", "Data table name is invalid."));
    EXPECT_EQ(Using(), 0);
}

// A row class that leaves the parse to the kit's row base.
class UnparsedRow final : public Kit::DataRowBase {
    KORVANE_CLASS_INLINE(UnparsedRow, "Samples.UnparsedRow", Kit::DataRowBase)
public:
    int32_t Id() const override { return 0; }
};

TEST_F(DataComponentsTest, ARowClassWithoutItsOwnParseFailsItsTables) {
    std::string error;
    dataTables->LoadFailure.Subscribe(
        [&](Object*, const Kit::DataLoadFailure& e) { error = e.errorMessage; });
    // The file itself is good, and the same one loads with WeaponRow above. The base class logs a
    // warning in place of parsing, the row cannot be added, and that makes the whole table fail.
    dataTables->LoadDataTable<UnparsedRow>("Unparsed", "Config/Weapons.txt");
    engine.Step();
    EXPECT_THAT(error, HasSubstr("Add data row failure."));
    EXPECT_THAT(log.Texts(Engine::LogLevel::Warning), ::testing::Contains("Not implemented ParseDataRow."));
}

TEST_F(DataComponentsTest, DestroyingTheBaseComponentShutsTheFrameworkDown) {
    // The load is deliberately still waiting when the base component goes, so shutting down has to
    // deal with an open request.
    config->LoadConfig("Game", "Config/Game.txt");
    Engine::SceneObject::Destroy(base);
    // The destruction takes effect during the step. Afterwards the framework has dropped its log
    // helper and every reference pool, including those used by the waiting load.
    engine.Step();
    EXPECT_EQ(KorvaneLog::LogHelper(), nullptr);
    EXPECT_EQ(ReferencePool::Count(), 0);
    EXPECT_EQ(KorvaneEntry::GetModule<Config::IConfigManager>()->Count(), 0);  // a fresh module
}

TEST(DataAssetContentTest, TheAssetNameAloneChoosesTheForm) {
    // Each form is tried with both kinds of name, so two cases match and two need a conversion.
    auto text = std::make_shared<const std::string>("\tA\t\t1");
    auto bytes = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{'h', 0xC3, 0xA9});
    // A text asset named ".bytes" is read as its bytes, and bytes of any
    // other name as UTF-8 text; the ending's letter case counts.
    EXPECT_EQ(*std::any_cast<Korvane::DataFile::SharedBytes>(Kit::DataAssetContent("a.bytes", text)),
              std::vector<uint8_t>(text->begin(), text->end()));
    // This compares shared pointers, not contents: when the form already fits, the same object is
    // passed on without a copy. The converted results are compared by value instead.
    EXPECT_EQ(std::any_cast<Korvane::DataFile::SharedText>(Kit::DataAssetContent("a.txt", text)), text);
    EXPECT_EQ(std::any_cast<Korvane::DataFile::SharedBytes>(Kit::DataAssetContent("a.bytes", bytes)), bytes);
    EXPECT_EQ(*std::any_cast<Korvane::DataFile::SharedText>(Kit::DataAssetContent("a.BYTES", bytes)),
              "h\xC3\xA9");
    // Content that is neither text nor bytes gives an empty std::any, and so does an empty one;
    // nothing is thrown.
    EXPECT_FALSE(Kit::DataAssetContent("a.bytes", std::any(42)).has_value());
    EXPECT_FALSE(Kit::DataAssetContent("a.bytes", std::any()).has_value());
}

TEST_F(DataComponentsTest, AnObjectThatIsNeitherTextNorBytesIsRefusedByName) {
    // The config helper is not added in SetUp; it is found on the base object or one of its
    // children.
    auto* helper = base->GetComponentInChildren<Kit::DefaultConfigHelper>();
    ASSERT_NE(helper, nullptr);
    // Called directly with a double, which no resource load would deliver. The helper warns under
    // the config's name and returns false.
    EXPECT_FALSE(helper->LoadConfig("Game", "Config/Game.txt", std::any(3.5), {}));
    EXPECT_THAT(log.Texts(Engine::LogLevel::Warning), ElementsAre("Config object 'Game' is invalid."));
    // This three-argument form, given an int as its last argument, throws where the form above
    // returns false.
    EXPECT_THROW(helper->LoadConfig("Config/Game.txt", std::any(std::string("x")), std::any(7)),
                 KorvaneException);
}

TEST(SystemLanguageTest, LocalesMapToTheFrameworkLanguages) {
    // Each locale goes through two mappings, first to the engine's language and then to the
    // framework's. An encoding after the dot makes no difference, plain zh counts as simplified,
    // and pt_BR ends at the Portuguese of Portugal. Locales that name no known language, such as
    // C, the empty text and xx, become Unspecified.
    struct Case {
        const char* locale;
        Language language;
    } cases[] = {
        {"de_DE.UTF-8", Language::German},
        {"zh_CN", Language::ChineseSimplified},
        {"zh", Language::ChineseSimplified},
        {"zh_TW.UTF-8", Language::ChineseTraditional},
        {"pt_BR", Language::PortuguesePortugal},
        {"nb_NO", Language::Norwegian},
        {"sr_RS", Language::SerboCroatian},
        {"C", Language::Unspecified},
        {"", Language::Unspecified},
        {"xx", Language::Unspecified},
        {"en", Language::English},
        {"vi_VN", Language::Vietnamese},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Kit::DefaultLocalizationHelper::ToLanguage(Engine::SystemLanguageOfLocale(c.locale)),
                  c.language)
            << c.locale;
    }
}

}  // namespace

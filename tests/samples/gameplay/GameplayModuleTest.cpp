// The sample gameplay module loaded from its signed bytes into a module host,
// its main scene played with the data files read from a plain folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "dev_console/ConsoleCommandsRepository.h"
#include "framework/core/KorvaneEntry.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/SceneDescription.h"
#include "platform/hotupdate/HotUpdate.h"
#include "platform/kit/KitComponents.h"
#include "platform/kit/ResourceComponent.h"
#include "platform/packages/ContentNames.h"
#include "platform/packages/Signing.h"
#include "platform/ui/Ui.h"
#include "tests/platform/engine/EngineTestSupport.h"
#include "tests/support/Files.h"

using TestSupport::ReadFile;

namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;

std::string Console(const std::string& command, const std::vector<std::string>& args = {}) {
    return DevConsole::ConsoleCommandsRepository::Instance().ExecuteCommand(command, args);
}

// Loads the module once for the suite and builds a new log capture and runtime for each test. A
// test that plays the scene calls CopyOfData first and Play after it, since Play points the scene
// at the folder CopyOfData has made.
class GameplayModuleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Engine::RegisterUiComponents();
        Kit::RegisterKitComponents();
        const std::string body = ReadFile(GAMEPLAY_MODULE);
        // As the code package delivers it: signed.
        const auto keys = Signing::GenerateKeyPair();
        const auto file =
            Signing::SignCodeFile(Content::CodePackageName, Content::GameplayModuleFileName,
                                  std::vector<uint8_t>(body.begin(), body.end()), keys.secretKey);
        // The log member belongs to a single test and does not exist yet here, so a local capture
        // collects the messages of the load and a static copy keeps them for the test that checks
        // them.
        Engine::LogCapture log;
        s_Module = HotUpdate::LoadModule(file, std::string(Content::GameplayModuleFileName));
        s_LoadLog = log.Texts();
    }

    void TearDown() override {
        // Members are destroyed only after TearDown, so the runtime is released by hand; otherwise
        // it would still exist while the content folder is deleted.
        engine.runtime.reset();
        if (!m_Folder.empty()) fs::remove_all(m_Folder);
    }

    // Plays "Ostel" from the scene file with the content folder of
    // CopyOfData until its labels show something.
    void Play() {
        auto parsed = Engine::SceneDescription::Parse(ReadFile(fs::path(GAMEPLAY_RES) / "Ostel.json"));
        ASSERT_TRUE(parsed.scene) << parsed.error;
        // The scene reads "ResPackage"; here its files come from a folder.
        auto* resources = parsed.scene->Find("Korvane")->GetComponent<Kit::ResourceComponent>();
        ASSERT_TRUE(resources);
        EXPECT_EQ(resources->ResourcePackage, Content::ResourcePackageName);
        // The root folder, not the path CopyOfData returns: the asset paths already begin with
        // Assets/ResPackage. It has to be set before the scene is moved into Load.
        resources->ContentFolder = m_Folder.string();
        scene = engine.Load(std::move(parsed.scene));
        title = scene->Find("Canvas/Title")->GetComponent<Engine::Label>();
        lines = scene->Find("Canvas/Lines")->GetComponent<Engine::Label>();
        // A failed data file also puts text in this label, so the wait ends for damaged data too;
        // callers check which text arrived.
        ASSERT_TRUE(engine.runtime->RunUntil([&] { return !lines->Text().empty(); }, 20));
    }

    // A content folder with the sample data files where "ResPackage" has
    // them (their asset paths); the files of the package are in the folder
    // returned.
    fs::path CopyOfData() {
        m_Folder = fs::temp_directory_path() /
                   ("ostel-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The name is the same for each call within one test, so a second call, as in the failure
        // cases, first deletes the earlier files. Without options, fs::copy reports an error for a
        // file that already exists.
        fs::remove_all(m_Folder);
        // fs::copy creates just the last folder of its target, so the parents must exist. Without
        // the recursive option it leaves out the contents of subfolders.
        fs::create_directories(m_Folder / "Assets/ResPackage");
        fs::copy(GAMEPLAY_RES, m_Folder / "Assets/ResPackage");
        return m_Folder / "Assets/ResPackage";
    }

    static inline HotUpdate::ModuleHandle s_Module;
    static inline std::vector<std::string> s_LoadLog;
    // Declared before engine, so it is collecting when the runtime is built and is destroyed after
    // it.
    Engine::LogCapture log;
    EngineTest::FakeRuntime engine;
    // Borrowed from the scene handed to the runtime; not to be used after another scene is loaded.
    Engine::Scene* scene = nullptr;
    Engine::Label* title = nullptr;
    Engine::Label* lines = nullptr;

private:
    fs::path m_Folder;
};

TEST_F(GameplayModuleTest, LoadedModuleRegistersTheMainSceneComponents) {
    ASSERT_TRUE(s_Module);
    EXPECT_EQ(s_Module.contentVersion, VELDMARK_GAMEPLAY_CONTENT_VERSION);
    EXPECT_THAT(s_LoadLog, Contains("Loaded code module veldmark_gameplay.so (build id " + s_Module.buildId +
                                    ", content version " + s_Module.contentVersion + ")"));
    for (const char* type : {"Ostel.GameMain", "Ostel.ConsoleCommands"}) {
        EXPECT_TRUE(Engine::ComponentRegistry::Find(type)) << type;
        EXPECT_THAT(Engine::ComponentRegistry::OwnerOf(type), HasSubstr("'veldmark_gameplay.so'"));
    }
}

TEST_F(GameplayModuleTest, MainSceneShowsTitleAndLinesFromTheThreeDataFiles) {
    CopyOfData();
    Play();
    EXPECT_EQ(title->Text(), "欢迎来到 Ostel 客栈");
    // The configuration's season and day, then as many rooms as it says.
    EXPECT_EQ(lines->Text(),
              "春季 · 第 3 天\n"
              "101 号房 · 竹林 · 2 张床\n"
              "102 号房 · 山月 · 1 张床\n"
              "201 号房 · 松风 · 3 张床");
    const auto info = log.Texts(Engine::LogLevel::Info);
    EXPECT_THAT(info, Contains("Ostel starts"));
    // The fourth room, 202, is loaded but not shown; ostel_room can still find it.
    EXPECT_THAT(info, Contains("Ostel shows 3 of 4 rooms"));
    EXPECT_TRUE(log.Texts(Engine::LogLevel::Error).empty());
}

TEST_F(GameplayModuleTest, ConsoleCommandsReadTheRunningGame) {
    CopyOfData();
    Play();
    EXPECT_EQ(Console("ostel_room", {"202"}), "202 号房 · 听雨 · 2 张床");
    EXPECT_EQ(Console("ostel_room", {"7"}), "No room 7.");
    // The argument counts as a whole: "2x" is repeated in full, not cut to 2.
    EXPECT_EQ(Console("ostel_room", {"2x"}), "No room 2x.");
    EXPECT_EQ(Console("ostel_room"), "Usage: ostel_room <id>");
    EXPECT_EQ(Console("ostel_rooms"),
              "101 号房 · 竹林 · 2 张床\n102 号房 · 山月 · 1 张床\n201 号房 · 松风 · 3 张床\n"
              "202 号房 · 听雨 · 2 张床");
    EXPECT_EQ(Console("ostel_say", {"Ostel.Farewell", "旅人"}), "一路顺风, 旅人!");

    // The scene gone, the commands still answer, without the game.
    engine.Load(std::make_unique<Engine::Scene>("Empty"));
    engine.Step();
    EXPECT_EQ(Console("ostel_rooms"), "Ostel is not running.");
    EXPECT_EQ(Console("ostel_room", {"101"}), "Ostel is not running.");
}

TEST_F(GameplayModuleTest, DataFileThatFailsIsShownAndLogged) {
    const struct {
        const char* file;
        const char* text;  // null: the file is missing
        const char* failure;
    } cases[] = {
        {"Rooms.txt", nullptr, "Rooms: "},
        {"OstelConfig.txt", "\tOstel.Day\t3\n", "Settings: "},
        {"Rooms.txt", "101\tno beds\n", "Rooms: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.text ? " damaged" : " missing"));
        const fs::path folder = CopyOfData();
        if (c.text) {
            // The temporary stream truncates the copied file and closes it at the end of this
            // statement, before Play reads it.
            std::ofstream(folder / c.file, std::ios::binary) << c.text;
        } else {
            fs::remove(folder / c.file);
        }
        // Two cases expect the same "Rooms: " text, so an entry left from the first would satisfy
        // the check of the third.
        log.Clear();
        Play();
        EXPECT_EQ(title->Text(), "Ostel");
        EXPECT_THAT(lines->Text(), HasSubstr(c.failure));
        EXPECT_THAT(log.Texts(Engine::LogLevel::Error),
                    Contains(HasSubstr(std::string("Ostel could not load ") + c.failure)));
        // The game is running here, but without rooms, so the answer differs from "Ostel is not
        // running."
        EXPECT_EQ(Console("ostel_rooms"), "The rooms are not loaded.");
        // Replaces the played scene before the next case deletes its content folder.
        engine.Load(std::make_unique<Engine::Scene>("Empty"));
        engine.Step();
    }
}

}  // namespace

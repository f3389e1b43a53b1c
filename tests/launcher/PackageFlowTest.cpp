/*
 * Runs the launcher's package flow against a test server whose requests can be refused, slowed and
 * counted: the code package first, then the gameplay module it carries, then the resource package
 * and the main scene. A test describes the content, has it written, calls Start, and sets the flow
 * going through CheckNetwork, RetryDownLoad or StartPackageFlow; RunFlow and RunUntil then drive
 * it to its end or to a condition. Results are read from the status texts, message boxes, log
 * lines, files under the data path and the static members of LoadDllPkg. Those statics and the
 * files outlast a single launcher, which is what the tests of second starts and retries rely on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/launcher/RoadTestSupport.h"

using TestSupport::ReadFileBytes;

using namespace RoadTest;
using Engine::LogCapture;
using Engine::LogLevel;
using testing::ElementsAre;
using testing::ElementsAreArray;
using Lines = std::vector<std::string>;

namespace {

const std::string kCode(Content::CodePackageName);
const std::string kRes(Content::ResourcePackageName);
const std::string kPrefix(Content::BuildinFilesPrefix);

// The last text belongs to the extraction of tagged files and shows up only when the code package
// has some, so tests without tagged files compare with this list minus its last entry. The
// resource flow stops at the fifth text.
const Lines kCodeStatuses = {"资源包初始化成功",    "资源包初始化成功.",    "资源包初始化成功..",
                             "资源包初始化成功...", "资源包初始化成功....", "资源包解压中..."};
const Lines kResStatuses = {"资源包初始化成功", "资源包初始化成功.", "资源包初始化成功..",
                            "资源包初始化成功...", "资源包初始化成功...."};

Lines Concat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// "I text" / "E text" for every entry.
Lines Journal(const LogCapture& log) {
    Lines lines;
    for (const Engine::LogEntry& entry : log.Entries()) lines.push_back(Engine::FormatLogLine(entry));
    return lines;
}

// Gives a test its own Road, with the real gameplay module as the code to deliver. SetUp makes the
// first one; table tests call Fresh again with a suffix per case, so that no case sees the cache
// or the copies of the one before.
struct PackageFlow : testing::Test {
    std::unique_ptr<Road> road;
    void SetUp() override { Fresh(""); }
    void TearDown() override { road.reset(); }
    // A new folder, content and server (the old ones go first).
    void Fresh(const std::string& suffix) {
        // Assigning straight away would build the new Road while the old one still exists. The
        // reset makes sure the old server and scene are gone before their successors are made.
        road.reset();
        road = std::make_unique<Road>(testing::UnitTest::GetInstance()->current_test_info()->name() + suffix);
        road->content.gameplayModule = ReadFileBytes(LAUNCHER_TEST_MODULE);
        // A fatal failure leaves only Fresh itself; when it happens under SetUp, GoogleTest skips
        // the test body.
        ASSERT_FALSE(road->content.gameplayModule.empty());
    }
};

TEST_F(PackageFlow, WholeRoadToTheMainSceneAndASecondStartDownloadsNothing) {
    // The tagged path loses its prefix on extraction, so this file must end up as sound/bank.bytes
    // under the data path. Tagged files have to be set before WriteCode, which builds the package
    // from them.
    road->content.tagged = {{kPrefix + "sound/bank.bytes", "bank"}};
    road->content.WriteCode();
    road->content.WriteRes();

    LoadDllPkg& boot = road->Start();
    LogCapture log;
    boot.CheckNetwork();
    ASSERT_TRUE(road->RunUntil([&] { return road->MainSceneActive(); }))
        << testing::PrintToString(Journal(log));

    // The exact order matters: the module is loaded after the code package is complete and before
    // the resource package is initialised.
    EXPECT_THAT(
        Journal(log),
        ElementsAre("I 资源包初始化成功！DefaultPackage", "I Updated package Version : DefaultPackage:c1",
                    "I 更新完成", testing::StartsWith("I Loaded code module veldmark_gameplay.so (build id "),
                    "I 资源包初始化成功！ResPackage", "I Updated package Version : ResPackage:r1",
                    "I 更新完成"));
    EXPECT_THAT(road->statuses, ElementsAreArray(Concat(kCodeStatuses, kResStatuses)));
    EXPECT_TRUE(road->boxes.empty());
    // The 18 entries are the code files; the tagged bank file is in the same package but doesn't
    // get an entry.
    EXPECT_EQ(LoadDllPkg::s_assetDatas.size(), 18u);
    EXPECT_TRUE(LoadDllPkg::s_GameplayModule);
    EXPECT_EQ(LoadDllPkg::s_GameplayModule.fileName, LoadDllPkg::GameplayModuleFileName);
    EXPECT_EQ(LoadDllPkg::inst, nullptr) << "the single-mode load ended the launcher scene";
    EXPECT_EQ(road->Runtime().LoadedScenes().size(), 1u);
    EXPECT_EQ(ReadFileBytes(road->data / "sound/bank.bytes"), ToBytes("bank"));

    // The next start finds everything cached.
    const int payloads = road->server.PayloadRequests();
    // Deletes the extracted copy while the package cache keeps its file. The second start must
    // restore the copy from the cache, which the unchanged payload count proves.
    fs::remove(road->data / "sound/bank.bytes");
    road->Start().CheckNetwork();
    LogCapture second;
    ASSERT_TRUE(road->RunUntil([&] { return road->MainSceneActive(); }));
    // Compared with the first start, both 更新完成 lines are gone, as they follow a real download, and
    // so is the line for loading the module.
    EXPECT_THAT(
        Journal(second),
        ElementsAre("I 资源包初始化成功！DefaultPackage", "I Updated package Version : DefaultPackage:c1",
                    "I 资源包初始化成功！ResPackage", "I Updated package Version : ResPackage:r1"));
    EXPECT_EQ(road->server.PayloadRequests(), payloads) << "nothing downloaded";
    EXPECT_EQ(ReadFileBytes(road->data / "sound/bank.bytes"), ToBytes("bank")) << "a lost copy is put back";
}

TEST_F(PackageFlow, VersionAndManifestFailuresKeepThePackageSoARetrySkipsInitialisation) {
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> refuse;
        int errorLines;  // the failure's error lines
        Lines statuses;
    };
    // The status lists show how far each attempt gets: a refused version stops it after the second
    // text, a refused manifest after the third. The substrings match requests for either package,
    // but the code package comes first, so the flow ends there.
    const Case cases[] = {
        {"version", [](const std::string& path) { return path.find("package.version") != std::string::npos; },
         2, Lines{"资源包初始化成功", "资源包初始化成功."}},
        {"manifest", [](const std::string& path) { return path.find(".manifest") != std::string::npos; }, 1,
         Lines{"资源包初始化成功", "资源包初始化成功.", "资源包初始化成功.."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(c.name);
        road->content.WriteCode();
        road->content.WriteRes();
        road->server.Refuse(c.refuse);
        LoadDllPkg& boot = road->Start();
        LogCapture log;
        boot.RetryDownLoad();
        ASSERT_TRUE(road->RunFlow());
        EXPECT_EQ(road->statuses, c.statuses);
        const Lines errors = log.Texts(LogLevel::Error);
        ASSERT_EQ(errors.size(), static_cast<size_t>(c.errorLines));
        // The version failure is logged twice, first as the bare error and then the same text
        // behind a prefix.
        if (c.errorLines == 2) {
            EXPECT_EQ(errors[1], "资源包初始化失败：" + errors[0]);
        }
        EXPECT_THAT(road->boxes, ElementsAre("网络异常,请检查网络状态"));
        EXPECT_TRUE(Packages::AssetSystem::TryGetPackage(kCode)) << "the package stays";

        road->server.Refuse(nullptr);
        // Cleared so that front() below is the first text of the retry. It carries one dot because
        // the package is still registered and the step that shows the dotless text is skipped.
        road->statuses.clear();
        road->launcher->Confirm()->Click();
        ASSERT_TRUE(road->RunUntil([&] { return road->MainSceneActive(); }));
        ASSERT_FALSE(road->statuses.empty());
        EXPECT_EQ(road->statuses.front(), "资源包初始化成功.") << "no second initialisation";
    }
}

TEST_F(PackageFlow, AnInitialisationFailureDropsThePackageSoARetryInitialisesItAgain) {
    road->content.WriteCode();
    road->content.WriteRes();
    // A file where the package's folder must go.
    WriteFile(road->data / "Packages" / kCode, "in the way");
    LoadDllPkg& boot = road->Start();
    LogCapture log;
    boot.RetryDownLoad();
    ASSERT_TRUE(road->RunFlow());
    // The flow stops at its first text, since the package's folder can't be created while a file
    // of that name is there.
    EXPECT_EQ(road->statuses, Lines{"资源包初始化成功"});
    ASSERT_EQ(log.Texts(LogLevel::Error).size(), 1u);
    EXPECT_THAT(log.Texts(LogLevel::Error)[0], testing::StartsWith("资源包初始化失败："));
    // The line must be longer than its prefix, so that a reason follows it.
    EXPECT_GT(log.Texts(LogLevel::Error)[0].size(), std::string("资源包初始化失败：").size());
    EXPECT_THAT(road->boxes, ElementsAre("网络异常,请检查网络状态"));
    EXPECT_FALSE(Packages::AssetSystem::TryGetPackage(kCode)) << "destroyed";

    // With the obstacle gone the retry can succeed, but only if the failed package was dropped: a
    // registered one would skip initialisation, as in the test above.
    fs::remove(road->data / "Packages" / kCode);
    road->statuses.clear();
    road->launcher->Confirm()->Click();
    ASSERT_TRUE(road->RunUntil([&] { return road->MainSceneActive(); }));
    EXPECT_EQ(road->statuses.front(), "资源包初始化成功");
    // The capture has run since before the failure, so front() also shows that the failed attempt
    // logged no info line.
    const Lines info = log.Texts(LogLevel::Info);
    EXPECT_EQ(info.front(), "资源包初始化成功！DefaultPackage");
}

TEST_F(PackageFlow, NothingToDownloadSucceedsAtOnceAndKeepsTheEmptyDownloader) {
    road->content.WriteCode();
    // This first run fills the cache; the second Start below keeps the same data folder and finds
    // nothing left to fetch.
    ASSERT_TRUE(road->RunFlow(road->Start().StartPackageFlow({}, kCode)));
    ASSERT_EQ(LoadDllPkg::s_assetDatas.size(), 18u);

    LoadDllPkg& boot = road->Start();
    LogCapture log;
    ASSERT_TRUE(road->RunFlow(boot.StartPackageFlow({}, kCode)));
    EXPECT_EQ(road->statuses, Lines(kCodeStatuses.begin(), kCodeStatuses.end() - 1));
    // The two lines are the initialisation and the package version.
    EXPECT_EQ(log.Texts().size(), 2u) << "no 更新完成: " << testing::PrintToString(log.Texts());
    EXPECT_EQ(road->launcher->Number(), "") << "no byte progress";
    // An empty download leaves its downloader in place with a count of 0, whereas a failed
    // download resets the pointer to null.
    ASSERT_TRUE(boot.downloader);
    EXPECT_EQ(boot.downloader->TotalDownloadCount(), 0);
    // Retry finds nothing running to resume: it checks the network again.
    boot.Retry();
    EXPECT_TRUE(boot.IsInvoking("CheckNetwork"));
}

TEST_F(PackageFlow, ServerDiesMidDownloadAndComesBack) {
    road->content.tagged = {{kPrefix + "a.bytes", "first"}, {kPrefix + "b.bytes", "second"}};
    road->content.WriteCode();
    road->content.WriteRes();
    // Every file but the module comes through; the module's requests fail
    // slowly, so the others are in the cache before the download gives up.
    const std::string module =
        "CodeUp/PC/DefaultPackage/" + road->content.payloadOf[LoadDllPkg::GameplayModuleFileName];
    road->server.Refuse([&](const std::string& path) { return path == module; },
                        std::chrono::milliseconds(300));
    LoadDllPkg& boot = road->Start();
    LogCapture log;
    boot.RetryDownLoad();
    ASSERT_TRUE(road->RunFlow());
    // How many boxes come between isn't fixed, so only both ends are checked: a text ending in a
    // full stop while files fail, and one ending in an exclamation mark when the download as a
    // whole has failed.
    ASSERT_GE(road->boxes.size(), 2u);
    EXPECT_EQ(road->boxes.front(), "网络异常,请检查网络状态.");
    EXPECT_EQ(road->boxes.back(), "网络异常,请检查网络状态!");
    EXPECT_TRUE(road->BoxShown());
    EXPECT_EQ(boot.downloader, nullptr);
    const Lines info = log.Texts(LogLevel::Info);
    ASSERT_GE(info.size(), 2u);
    // rfind with position 0 can match only at the start, so this is a starts-with test.
    EXPECT_EQ(info[info.size() - 2].rfind("下载出错：文件名：", 0), 0u) << info[info.size() - 2];
    EXPECT_THAT(info[info.size() - 2], testing::HasSubstr("，错误信息："));
    EXPECT_EQ(info.back(), "更新失败");
    EXPECT_FALSE(fs::exists(road->data / "a.bytes")) << "the flow ended before the copies";
    EXPECT_TRUE(LoadDllPkg::s_assetDatas.empty());
    // Both counts are taken before the retry, so that the checks below measure what the retry
    // alone requests.
    const int payloads = road->server.PayloadRequests();
    const int moduleRequests = road->server.Requests(module);

    road->server.Refuse(nullptr);
    road->launcher->Confirm()->Click();
    ASSERT_TRUE(road->RunUntil([&] { return road->MainSceneActive(); }));
    // One request more: the retry succeeds at the first attempt and doesn't fetch the module
    // twice.
    EXPECT_EQ(road->server.Requests(module), moduleRequests + 1);
    // Only the rest: what was in the cache before the failure is not
    // fetched again (a transfer the cancel cut off may be).
    EXPECT_GE(road->server.PayloadRequests(), payloads + 2) << "the module and the scene at least";
    EXPECT_LT(road->server.PayloadRequests(), payloads + 20) << "not all 20 files of the code package again";
    // The server counts over both attempts, so a total of 1 means the file came in the first one
    // and the retry took it from the cache.
    for (const TaggedFile& file : road->content.tagged)
        EXPECT_EQ(
            road->server.Requests("CodeUp/PC/DefaultPackage/" + road->content.payloadOf[file.assetPath]), 1)
            << file.assetPath;
    // Fetched before the failure, so not downloaded again, and still put in
    // place because their copies were missing.
    EXPECT_EQ(ReadFileBytes(road->data / "a.bytes"), ToBytes("first"));
    EXPECT_EQ(ReadFileBytes(road->data / "b.bytes"), ToBytes("second"));
}

TEST_F(PackageFlow, ALostNetworkPausesTheDownloadUntilThePlayerRetries) {
    road->content.WriteCode();
    road->content.WriteRes();
    // The delay keeps the download running long enough for the loop below to catch it in that
    // state.
    road->server.SlowPayloads(std::chrono::milliseconds(150));
    LoadDllPkg& boot = road->Start();
    road->launcher->engine.Step(1);  // a check at time 0 would leave the watchdog unarmed
    boot.CheckNetwork();
    // The last argument is the time added per round. With 0 the clock stands still while real
    // transfers go on, so the next network check can't fall due before the network is taken away.
    ASSERT_TRUE(road->RunUntil(
        [&] { return boot.downloader && boot.downloader->Status() == Packages::DownloaderStatus::Running; },
        0));
    road->launcher->engine.reachability = Engine::NetworkReachability::NotReachable;
    // One long step takes the clock past the next network check, which now finds no connection,
    // pauses the download and shows the box.
    road->launcher->engine.Step(300.5);
    EXPECT_THAT(road->boxes, ElementsAre("网络异常,请检查网络状态"));
    // Half a second of real time in which an unpaused download would end.
    road->server.SlowPayloads(std::chrono::milliseconds(0));
    // Now that the server answers without delay, the pause alone can keep the download from
    // finishing. Step(0) still runs frames, so a download that wasn't paused would get the chance
    // to end.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < until) {
        road->launcher->engine.Step(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(boot.downloader->Status(), Packages::DownloaderStatus::Running) << "paused, not ended";
    EXPECT_TRUE(LoadDllPkg::s_assetDatas.empty());
    EXPECT_TRUE(road->BoxShown());

    road->launcher->engine.reachability = Engine::NetworkReachability::LocalNetwork;
    road->launcher->Confirm()->Click();  // Retry: resumes the download
    ASSERT_TRUE(road->RunUntil([&] { return road->MainSceneActive(); }));
    EXPECT_EQ(LoadDllPkg::s_assetDatas.size(), 18u);
    // The retry resumes the same download without another box; the one counted is from the lost
    // connection.
    EXPECT_EQ(road->boxes.size(), 1u);
}

// The tagged files of one code package, how each stands before the flow,
// and what the extraction leaves. File i holds "new" + i.
struct Tagged {
    std::string assetPath;
    bool shipped = false;      // in the built-in files, so not downloaded
    const char* oldCopy = "";  // a copy under the data path before the flow ("" none)
    std::string destination;   // relative to the data path ("" none to look at)
    bool replaced = false;     // the copy holds the new bytes afterwards
};

// One package and what its extraction leaves behind. The files keep their order, since the bar
// shows the position of the last file copied out of the whole list.
struct ExtractionCase {
    const char* name;
    std::vector<Tagged> files;
    float bar;  // the bar after the flow; < 0: no ratio progress shown
    size_t errorLines;
};

TEST_F(PackageFlow, TaggedFilesAreCopiedOutWhenDownloadedOrMissing) {
    // A downloaded file replaces an older copy, while a shipped one is copied only if its copy is
    // missing. Skipped files don't move the bar: in the first case the second of three is the last
    // one copied, so it stops at 2/3. The prefix is cut wherever it stands in the path, and a
    // slash left in front is dropped, so /abs.bytes lands under the data path. Two dots inside a
    // name, as in a..b, are no parent segment and are copied normally.
    const std::vector<ExtractionCase> cases = {
        {"three, the second downloaded",
         {{kPrefix + "one.bytes", true, "old", "one.bytes", false},
          {kPrefix + "two.bytes", false, "old", "two.bytes", true},
          {kPrefix + "three.bytes", true, "old", "three.bytes", false}},
         2.0f / 3.0f,
         0},
        {"all local with their copies",
         {{kPrefix + "one.bytes", true, "old", "one.bytes", false},
          {kPrefix + "two.bytes", true, "old", "two.bytes", false}},
         -1,
         0},
        {"shipped, copy missing", {{kPrefix + "one.bytes", true, "", "one.bytes", true}}, 1.0f, 0},
        {"prefix removed everywhere, one and two slashes",
         {{"Assets/Other/" + kPrefix + "deep/x.bytes", false, "", "Assets/Other/deep/x.bytes", true},
          {kPrefix + "/abs.bytes", false, "", "abs.bytes", true},
          {kPrefix + "dots/a..b.bytes", false, "", "dots/a..b.bytes", true}},
         1.0f,
         0},
        {"a parent segment is not copied",
         {{kPrefix + "x/../../escape.bytes", false, "", "", false},
          {kPrefix + "fine.bytes", false, "", "fine.bytes", true}},
         1.0f,
         1},
    };
    for (const ExtractionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The address difference is the index of the case, which only works because the loop takes
        // c by reference.
        Fresh(std::to_string(&c - cases.data()));
        for (size_t i = 0; i < c.files.size(); ++i)
            road->content.tagged.push_back({c.files[i].assetPath, "new" + std::to_string(i)});
        // WriteCode returns the stored file names in the order of the tagged files, so payloads[i]
        // belongs to c.files[i].
        std::vector<std::string> payloads;
        try {
            payloads = road->content.WriteCode();
        } catch (const std::invalid_argument& refused) {
            // The package writer refuses such a path: it never reaches a player.
            std::cout << "skipped, the writer refuses it: " << refused.what() << "\n";
            continue;
        }
        std::string manifest = R"({"BuildinFiles":[)";
        for (size_t i = 0; i < c.files.size(); ++i) {
            if (!c.files[i].shipped) continue;
            const std::string text = "new" + std::to_string(i);
            // The text ends in a closing brace once an entry has been added and in the opening
            // bracket before that, so commas appear only between entries. With nothing shipped the
            // list stays empty but the manifest is still written.
            if (manifest.back() == '}') manifest += ",";
            manifest += R"({"PackageName":"DefaultPackage","FileName":")" + payloads[i] +
                        R"(","FileCRC32":")" + Packages::Format::Crc32Text(ToBytes(text)) + "\"}";
            // The built-in file is stored under its payload name and must match the checksum in
            // the manifest, so both are made from the same text.
            WriteFile(road->builtin / "BuildinFiles/DefaultPackage" / payloads[i], text);
        }
        WriteFile(road->builtin / "BuildinFileManifest", manifest + "]}");
        // Tests the first character, so an empty string writes no file at all; an empty file would
        // count as an existing copy.
        for (const Tagged& file : c.files)
            if (*file.oldCopy) WriteFile(road->data / file.destination, file.oldCopy);

        LoadDllPkg& boot = road->Start();
        LogCapture log;
        const Engine::RoutineHandle flow = boot.StartPackageFlow({}, kCode);
        ASSERT_TRUE(road->RunFlow(flow));
        EXPECT_EQ(road->statuses, kCodeStatuses);
        for (size_t i = 0; i < c.files.size(); ++i) {
            const Tagged& file = c.files[i];
            // Without a destination the joined path would be the data folder itself, which can't
            // be read as a file.
            if (file.destination.empty()) continue;
            SCOPED_TRACE(file.destination);
            EXPECT_EQ(ReadFileBytes(road->data / file.destination),
                      ToBytes(file.replaced ? "new" + std::to_string(i) : std::string(file.oldCopy)));
        }
        // From the data path, x/../../ climbs one level above it, which is where a copy made
        // without the check would appear.
        EXPECT_FALSE(fs::exists(road->root / "escape.bytes"));
        EXPECT_EQ(log.Texts(LogLevel::Error).size(), c.errorLines) << testing::PrintToString(Journal(log));
        // A label that doesn't end in % means no ratio was reported; byte progress may still have
        // left its own text there.
        if (c.bar < 0) {
            EXPECT_THAT(road->launcher->Number(), testing::Not(testing::EndsWith("%")));
        } else {
            EXPECT_FLOAT_EQ(road->launcher->Bar(), c.bar);
        }
        for (const auto& entry : fs::recursive_directory_iterator(road->data))
            EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << "no temporary left";
    }
}

TEST_F(PackageFlow, ACopyThatCannotBePutInPlaceLeavesWhatWasThereAndTheFlowGoesOn) {
    road->content.tagged = {{kPrefix + "x.bytes", "x"}, {kPrefix + "y.bytes", "y"}};
    road->content.WriteCode();
    // The rename over this fails; what is there stays.
    WriteFile(road->data / "x.bytes" / "keep", "kept");
    LoadDllPkg& boot = road->Start();
    LogCapture log;
    ASSERT_TRUE(road->RunFlow(boot.StartPackageFlow({}, kCode)));
    // One error for x, naming its asset path; the loop then goes on to y. As the second of two
    // files, y moves the bar to 2/2.
    const Lines errors = log.Texts(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], testing::HasSubstr(kPrefix + "x.bytes"));
    EXPECT_EQ(ReadFileBytes(road->data / "x.bytes" / "keep"), ToBytes("kept"));
    EXPECT_EQ(ReadFileBytes(road->data / "y.bytes"), ToBytes("y"));
    EXPECT_FLOAT_EQ(road->launcher->Bar(), 1.0f);
    EXPECT_EQ(road->launcher->Number(), "100%") << "moved by y only";
    for (const auto& entry : fs::recursive_directory_iterator(road->data))
        EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << "no temporary left";
}

TEST_F(PackageFlow, NoTaggedAssetMeansNoExtractionAndNoPersistentPathMeansNoCopy) {
    road->content.WriteCode();
    Engine::RoutineHandle flow = road->Start().StartPackageFlow({}, kCode);
    ASSERT_TRUE(road->RunFlow(flow));
    // Without a tagged asset the extraction step is skipped as a whole, its status text included.
    EXPECT_EQ(road->statuses, Lines(kCodeStatuses.begin(), kCodeStatuses.end() - 1));
    EXPECT_EQ(LoadDllPkg::s_assetDatas.size(), 18u);

    Fresh("-no-root");
    road->content.tagged = {{kPrefix + "a.bytes", "a"}, {kPrefix + "b.bytes", "b"}};
    road->content.WriteCode();
    // The data path handed to Start is empty. Extraction still begins, as its status text shows,
    // but each file logs an error of its own and none is copied.
    flow = road->Start(std::string()).StartPackageFlow({}, kCode);
    LogCapture log;
    ASSERT_TRUE(road->RunFlow(flow));
    EXPECT_EQ(road->statuses, kCodeStatuses);
    const Lines errors = log.Texts(LogLevel::Error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_THAT(errors[0], testing::HasSubstr(kPrefix + "a.bytes"));
    EXPECT_THAT(errors[1], testing::HasSubstr(kPrefix + "b.bytes"));
    // An empty root joined with a slash and the name would point at the top of the file system.
    EXPECT_FALSE(fs::exists("/a.bytes"));
    EXPECT_THAT(road->launcher->Number(), testing::Not(testing::EndsWith("%")));
}

// The kind of package is decided by finding DefaultPackage inside the name, not by equality. All
// three effects of a code package are checked: its status texts, the 18 loaded entries and the
// extraction.
TEST_F(PackageFlow, ANameContainingDefaultPackageIsACodePackage) {
    const std::string name = "MyDefaultPackage2";
    road->content.tagged = {{kPrefix + "t.bytes", "t"}};
    road->content.WriteCode("c1", 1, name);
    const Engine::RoutineHandle flow = road->Start().StartPackageFlow({}, name);
    ASSERT_TRUE(road->RunFlow(flow));
    EXPECT_EQ(road->statuses, kCodeStatuses);
    EXPECT_EQ(LoadDllPkg::s_assetDatas.size(), 18u);
    EXPECT_EQ(ReadFileBytes(road->data / "t.bytes"), ToBytes("t"));
}

// spoil changes the content before WriteCode packs it, so the package itself downloads without
// trouble and only the signature check can object.
struct CodeCheckCase {
    const char* name;
    std::function<void(RoadContent&)> spoil;
    const char* file;  // the file the error line names
};

TEST_F(PackageFlow, CodeThatFailsItsSignatureCheckIsNeverLoaded) {
    // These strings must outlive the table below, which keeps pointers from their c_str() and
    // lambdas that refer to them.
    const std::string module = LoadDllPkg::GameplayModuleFileName;
    const std::string kit = "platform_kit.meta";
    // Tampering is applied to the signed bytes: one flipped bit in the middle of the module, or a
    // supplement cut by the length of its signature and marker, so that it looks unsigned. With a
    // foreign key no single file stands out, and the error names runtime_core.meta. A supplement
    // left out altogether must be reported like a badly signed one.
    const std::vector<CodeCheckCase> cases = {
        {"tampered module",
         [&](RoadContent& content) {
             content.tamper = [&](const std::string& name, Bytes& bytes) {
                 if (name == module) bytes[bytes.size() / 2] ^= 1;
             };
         },
         module.c_str()},
        {"signed with another key",
         [](RoadContent& content) { content.codeSigningKey = Signing::GenerateKeyPair().secretKey; },
         "runtime_core.meta"},
        {"trailer cut off",
         [&](RoadContent& content) {
             content.tamper = [&](const std::string& name, Bytes& bytes) {
                 if (name == kit)
                     bytes.resize(bytes.size() - Content::CodeSignatureBytes -
                                  Content::CodeSignatureMarker.size());
             };
         },
         kit.c_str()},
        {"a supplement left out", [&](RoadContent& content) { content.leaveOut = {kit}; }, kit.c_str()},
    };
    for (const CodeCheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(std::to_string(&c - cases.data()));
        c.spoil(road->content);
        road->content.WriteCode();
        road->content.WriteRes();
        // An older, good copy of the file from an earlier run must not be
        // loaded in its place.
        LoadDllPkg::s_assetDatas[kit] = Signing::SignCodeFile(kCode, kit, HotUpdate::Supplement::Write(9),
                                                              road->content.publisher.secretKey);
        // The entry planted above has a valid signature from the publisher's key. When the
        // supplement is missing from the package, a check of whatever the map holds would
        // therefore pass; the flow has to notice that this run didn't deliver the file.
        LoadDllPkg& boot = road->Start();
        LogCapture log;
        boot.RetryDownLoad();
        ASSERT_TRUE(road->RunFlow());
        // Runs on after the flow has ended, so that a resource flow or scene change started by
        // mistake would show in the checks below.
        road->Frames(2);
        const Lines errors = log.Texts(LogLevel::Error);
        ASSERT_FALSE(errors.empty());
        EXPECT_THAT(errors.back(), testing::HasSubstr(c.file));
        EXPECT_THAT(errors.back(), testing::HasSubstr("signature"));
        EXPECT_THAT(road->boxes, ElementsAre("网络异常,请检查网络状态"));
        EXPECT_FALSE(LoadDllPkg::s_GameplayModule);
        EXPECT_FALSE(Packages::AssetSystem::TryGetPackage(kRes)) << "no resource package flow";
        EXPECT_EQ(road->Boot(), &boot);
    }
}

TEST_F(PackageFlow, TheSupplementLoopStopsAtAMissingEntry) {
    // Entry 5 alone is missing. The module is put in the map as well, so the exception can only
    // come from the supplements.
    for (size_t i = 0; i < LoadDllPkg::AOTMetaAssemblyFiles.size(); ++i)
        if (i != 5)
            LoadDllPkg::s_assetDatas[LoadDllPkg::AOTMetaAssemblyFiles[i]] = HotUpdate::Supplement::Write(i);
    LoadDllPkg::s_assetDatas[LoadDllPkg::GameplayModuleFileName] = road->content.gameplayModule;
    EXPECT_THROW(LoadDllPkg::LoadMetadataForAOTAssemblies(), std::out_of_range);
    // A direct lookup of an unknown name throws the same exception instead of returning empty
    // bytes.
    EXPECT_THROW((void)LoadDllPkg::ReadBytesFromBuildinFiles("nothing.meta"), std::out_of_range);
    EXPECT_FALSE(LoadDllPkg::s_GameplayModule);
}

TEST_F(PackageFlow, ARuntimeErrorEndsTheCodeFlowWithoutABox) {
    // WriteCode signs these bytes like a proper module, so they pass the signature check and fail
    // only when the system tries to load them. Unlike a failed check, that ends the flow without
    // offering the player a retry.
    road->content.gameplayModule = ToBytes("not a shared library");
    road->content.WriteCode();
    road->content.WriteRes();
    road->Start().RetryDownLoad();
    LogCapture log;
    ASSERT_TRUE(road->RunFlow());
    road->Frames(2);
    EXPECT_FALSE(LoadDllPkg::s_GameplayModule);
    EXPECT_TRUE(road->boxes.empty());
    EXPECT_FALSE(Packages::AssetSystem::TryGetPackage(kRes));
    EXPECT_FALSE(log.Texts(LogLevel::Error).empty()) << "the routine's error is logged";
}

TEST_F(PackageFlow, AResourcePackageFailureRetriesFromTheCodePackageAndLoadsTheModuleAgain) {
    road->content.WriteCode();
    // No resource package has been written yet, so the code package succeeds, the module is
    // loaded, and the box comes from the resource package.
    road->Start().RetryDownLoad();
    LogCapture log;
    ASSERT_TRUE(road->RunUntil([&] { return road->BoxShown(); }));
    EXPECT_TRUE(LoadDllPkg::s_GameplayModule);
    // Emptied so that a filled handle at the end proves a second load and isn't left over from the
    // first.
    LoadDllPkg::s_GameplayModule = {};

    road->content.WriteRes();
    road->statuses.clear();
    road->launcher->Confirm()->Click();
    ASSERT_TRUE(road->RunUntil([&] { return road->MainSceneActive(); }));
    EXPECT_TRUE(LoadDllPkg::s_GameplayModule) << "loaded a second time";
    const Lines info = log.Texts(LogLevel::Info);
    // Two version lines mean that the retry began again with the code package. Its first text has
    // one dot, as the package was still registered and needed no initialisation.
    EXPECT_EQ(std::count(info.begin(), info.end(), "Updated package Version : DefaultPackage:c1"), 2);
    EXPECT_EQ(road->statuses.front(), "资源包初始化成功.");
}

// Counts how often a scene with it wakes.
struct SceneProbe : Engine::Component {
    static inline int wakes = 0;
    void Awake() override { ++wakes; }
};

TEST_F(PackageFlow, TheMainSceneStartsOneSecondAfterEachCompletionWhileTheLauncherLives) {
    // The scene file names the component by this string, so it must be registered before the scene
    // is loaded.
    Engine::RegisterComponent<SceneProbe>("SceneProbe");
    road->content.sceneJson =
        R"({"name":"Ostel","objects":[{"name":"Main","components":[{"type":"SceneProbe"}]}]})";
    road->content.WriteRes();
    struct Case {
        const char* name;
        double between;  // seconds between the two completions
        int loads;
    };
    // Together, both fall due while the launcher still exists; half a
    // second apart, the first load has ended it (and the second call) by then.
    for (const Case c : {Case{"together", 0, 2}, Case{"apart", 0.5, 1}}) {
        SCOPED_TRACE(c.name);
        SceneProbe::wakes = 0;
        LoadDllPkg& boot = road->Start();
        // Only the resource package is needed here, as it holds the scene that StartGame loads.
        ASSERT_TRUE(road->RunFlow(boot.StartPackageFlow({}, kRes)));
        boot.StartGame();
        if (c.between > 0) road->launcher->engine.Step(c.between);
        boot.StartGame();
        // Both cases now stand 0.9375 s after the first StartGame, and the next 0.0625 s make it
        // exactly one second; binary fractions keep the sum exact. With the calls half a second
        // apart, the second isn't due until 1.5 s, by which time the first load has ended the
        // launcher that would have run it.
        road->launcher->engine.Step(0.9375 - c.between);
        EXPECT_EQ(road->Boot(), &boot);
        EXPECT_FALSE(road->MainSceneActive()) << "never earlier than one second";
        road->launcher->engine.Step(0.0625);
        // The load completes in real time; the clock stands still meanwhile.
        ASSERT_TRUE(road->RunUntil([&] { return road->MainSceneActive(); }, 0));
        // Carries on beyond the moment when the later of the two calls would be due, so that an
        // extra load would be counted.
        road->Frames(1.5);
        // Two loads wake the probe twice, yet one scene remains, because each load replaces what
        // was there.
        EXPECT_EQ(SceneProbe::wakes, c.loads);
        EXPECT_TRUE(road->MainSceneActive());
        EXPECT_EQ(road->Runtime().LoadedScenes().size(), 1u);
    }
}

TEST_F(PackageFlow, PackageUrls) {
    struct Case {
        Engine::Platform platform;
        std::string root;
        std::string url;
    };
    // The root is used as it stands: a trailing slash gives a double one, a space isn't escaped,
    // and an empty root leaves a path that begins with a slash. Desktop is the one platform here
    // whose address has no version segment, although appVersion is set for all four.
    const Case cases[] = {
        {Engine::Platform::Android, "http://h/", "http://h//CodeUp/Android/v2/DefaultPackage"},
        {Engine::Platform::IOS, "http://h", "http://h/CodeUp/IPhone/v2/DefaultPackage"},
        {Engine::Platform::Web, "", "/CodeUp/WebGL/v2/DefaultPackage"},
        {Engine::Platform::Desktop, "http://h/a b", "http://h/a b/CodeUp/PC/DefaultPackage"},
    };
    for (const Case& c : cases) {
        Engine::ApplicationServices services;
        services.platform = c.platform;
        LauncherTest::LauncherScene scene(services);
        scene.boot->hostServerIP = c.root;
        scene.boot->appVersion = "v2";
        EXPECT_EQ(scene.boot->GetHostServerURL("DefaultPackage"), c.url);
    }
    // Main and fallback roots are kept apart, and the file name is joined to either with a single
    // slash.
    LoadDllPkg::RemoteServices services("http://h/p", "http://f/p");
    EXPECT_EQ(services.GetRemoteMainURL("x.bytes"), "http://h/p/x.bytes");
    EXPECT_EQ(services.GetRemoteFallbackURL("x.bytes"), "http://f/p/x.bytes");
}

}  // namespace

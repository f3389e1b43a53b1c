/*
 * Runs the launcher's boot controller LoadDllPkg in its real scene, on a clock the tests step by
 * hand. StartLoad asks the configuration URL for the content root, then a network check follows: a
 * reachable network starts the package flow, an unreachable one opens a box whose buttons retry or
 * quit. A watchdog repeats the check after more than 300 seconds. Configuration answers come over
 * real HTTP, so those tests also wait in real time. Package flows point at an address nobody
 * serves, so tests look at whether a flow starts, not at what it downloads.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/net/HttpRequest.h"
#include "platform/packages/AssetPackages.h"
#include "platform/packages/Signing.h"
#include "tests/launcher/LauncherScene.h"
#include "tests/support/LocalServers.h"
#include "tests/support/LogCapture.h"

using namespace Engine;
using LauncherTest::LauncherScene;
using testing::ElementsAre;

namespace {

constexpr const char* kPath = "/config/config_Url.ashx";

// A downloader as the watchdog and Retry see it; the transfers themselves
// are the package system's (the package-flow tests run them for real).
class FakeDownload : public Packages::ResourceDownloader {
public:
    Packages::DownloaderStatus status = Packages::DownloaderStatus::Running;
    int pauses = 0;
    int resumes = 0;
    int TotalDownloadCount() const override { return 1; }
    int64_t TotalDownloadBytes() const override { return 1; }
    Packages::DownloaderStatus Status() const override { return status; }
    const std::string& Error() const override { return m_Error; }
    void BeginDownload() override {}
    // Pausing leaves status at Running, so Retry still sees a paused download as one to resume.
    void PauseDownload() override { ++pauses; }
    void ResumeDownload() override { ++resumes; }
    void CancelDownload() override { status = Packages::DownloaderStatus::Failed; }

private:
    std::string m_Error;
};

// The configuration endpoint: answers with the status and body set by the test.
class ConfigServer {
public:
    ConfigServer() {
        m_Server.Server().Get(kPath, [this](const httplib::Request& request, httplib::Response& response) {
            // The handler does not run on the test's thread, which meanwhile sets the next answer
            // or reads the asked version, so status, body and version are touched only under this
            // lock.
            std::lock_guard lock(m_Mutex);
            m_AskedVersion = request.get_param_value("appVersion");
            response.status = m_Status;
            response.set_content(m_Body, "text/plain");
        });
        m_Server.Start();
    }
    void Answer(int status, std::string body) {
        std::lock_guard lock(m_Mutex);
        m_Status = status;
        m_Body = std::move(body);
    }
    std::string AskedVersion() {
        std::lock_guard lock(m_Mutex);
        return m_AskedVersion;
    }
    std::string Url() const { return m_Server.Url(kPath); }

private:
    TestSupport::LocalHttpServer m_Server;
    std::mutex m_Mutex;
    int m_Status = 200;
    std::string m_Body;
    std::string m_AskedVersion;
};

// Frames of 1/16 s on the fake clock until the configuration line is logged
// (the answer itself comes over real HTTP, so the wait is bounded in real time).
void RunUntilConfigured(LauncherScene& run, const LogCapture& log) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Ends at the first Info line. After ten seconds it returns without one, and the caller's
    // checks on the log report the failure.
    while (log.Texts(LogLevel::Info).empty() && std::chrono::steady_clock::now() < deadline) {
        run.engine.Step(0.0625);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Content roots on a port of 127.0.0.1 that nobody serves: the package flows
// these tests start fail there, and no request leaves the machine.
const std::string kNoContent = "http://127.0.0.1:9/content";

// The package system on a temporary data folder, for the package flows
// that the controller starts.
struct PackageSystem {
    std::filesystem::path data =
        std::filesystem::temp_directory_path() / ("launcher-packages-" + std::to_string(getpid()));
    PackageSystem() {
        Packages::Settings settings;
        settings.persistentDataPath = data.string();
        settings.publicKey = Signing::GenerateKeyPair().publicKey;
        settings.timeoutScale = 0.05;
        EXPECT_EQ(Packages::AssetSystem::Initialize(settings), "");
    }
    ~PackageSystem() {
        Packages::AssetSystem::Destroy();
        std::filesystem::remove_all(data);
    }
};

// Member order matters. The package system is set up before the scene and, as members are
// destroyed in reverse, taken down after it. boot can be bound only once launcher exists. saved is
// a copy of the HTTP defaults, taken before a test changes them and written back in TearDown.
struct LoadDllPkgTest : testing::Test {
    PackageSystem packages;
    LauncherScene launcher;
    LoadDllPkg& boot = *launcher.boot;
    Net::HttpSettings saved = Net::DefaultSettings();
    void SetUp() override { boot.hostServerIP = kNoContent; }
    void TearDown() override { Net::DefaultSettings() = saved; }
};

TEST_F(LoadDllPkgTest, WakeSetsTheInstanceAndUnloadClearsIt) {
    EXPECT_EQ(LoadDllPkg::inst, &boot);
    EXPECT_EQ(boot.WebUrl.find("http://"), 0u);
    EXPECT_NE(boot.WebUrl.find(":8082/config/config_Url.ashx"), std::string::npos);
    EXPECT_EQ(boot.WebUrl.find('?'), std::string::npos);
    EXPECT_EQ(boot.appVersion, "v1.0.4");
    EXPECT_EQ(boot.LastCheckTime, 0.0f);

    LogCapture log;
    LauncherScene second;
    EXPECT_THAT(log.Texts(LogLevel::Error), ElementsAre("LoadDllPkg Awake"));
    EXPECT_EQ(LoadDllPkg::inst, second.boot);
    EXPECT_EQ(second.boot->hostServerIP.back(), '/');
    // Replaces the second scene, which destroys its controller. inst ends up null although the
    // fixture's first controller still exists: it does not fall back to an older one.
    second.engine.runtime->LoadScene(std::make_unique<Scene>("Ostel"), LoadSceneMode::Single);
    EXPECT_EQ(LoadDllPkg::inst, nullptr) << "no dangling controller after its scene went";
}

struct AnswerCase {
    const char* name;
    int status;
    std::string body;
    std::string root;  // expected content root afterwards
    std::string line;  // "{url}" stands for WebUrl
};

TEST_F(LoadDllPkgTest, ConfigurationAnswers) {
    ConfigServer server;
    const std::string old = kNoContent + "/old/";
    // The body is split at bars. The first field must be exactly 1 and the second becomes the
    // root, so 1|A|B gives A and an empty second field gives an empty root. Any other first field
    // is echoed untrimmed after "Rulest =", which is why the blank case reads "Rulest = 1" and the
    // zero case "Rulest =01". Each failure leaves the old root in place, and with status 500 even
    // a well-formed body is ignored.
    const std::vector<AnswerCase> cases = {
        {"root", 200, "1|" + kNoContent, kNoContent, "Server config ok.  hostServerIP=" + kNoContent + " "},
        {"extra fields", 200, "1|A|B", "A", "Server config ok.  hostServerIP=A "},
        {"empty root", 200, "1|", "", "Server config ok.  hostServerIP= "},
        {"leading blank", 200, " 1|X", old, "Server config error. Rulest = 1 "},
        {"leading zero", 200, "01|X", old, "Server config error. Rulest =01 "},
        {"no bar", 200, "1", old, "Server config error.  not appVersion =v9.9-test "},
        {"empty body", 200, "", old, "Server config parse failure.  WebUrl={url} "},
        {"http error", 500, "1|" + kNoContent + "/valid/", old,
         "Server config error  WebUrl={url}\n www.error=HTTP error 500"},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherScene run;
        run.boot->WebUrl = server.Url();
        run.boot->appVersion = "v9.9-test";
        run.boot->hostServerIP = old;
        server.Answer(c.status, c.body);
        LogCapture log;
        run.boot->StartLoad();
        EXPECT_THAT(log.Texts(LogLevel::Error), ElementsAre("LoadDllPkg StartLoad"));
        RunUntilConfigured(run, log);
        std::string line = c.line;
        // The server's address is known only at run time, hence the placeholder; 5 is the length
        // of {url}.
        if (auto at = line.find("{url}"); at != std::string::npos) line.replace(at, 5, server.Url());
        EXPECT_THAT(log.Texts(LogLevel::Info), ElementsAre(line));
        EXPECT_EQ(run.boot->hostServerIP, c.root);
        EXPECT_EQ(server.AskedVersion(), "v9.9-test");
        // The network check follows in every case.
        EXPECT_GT(run.boot->LastCheckTime, 0.0f);
        EXPECT_TRUE(run.boot->PackageFlow().IsRunning());
    }
}

TEST_F(LoadDllPkgTest, NoAnswerAtAllKeepsTheRootAndStillChecksTheNetwork) {
    // Two ways to get no answer: a port released before use, and one that stays held while the
    // request runs, so that only the timeout ends it.
    TestSupport::RawPort refused(false);
    refused.Release();
    TestSupport::RawPort silent(true);
    // The silent case has to give up well within the ten seconds that RunUntilConfigured waits.
    // TearDown restores the default.
    Net::DefaultSettings().totalTimeoutSeconds =
        0.3;  // the launcher sets none: the client's own limit ends it
    for (const std::string& url : {refused.Url(kPath), silent.Url(kPath)}) {
        SCOPED_TRACE(url);
        LauncherScene run;
        run.boot->WebUrl = url;
        run.boot->hostServerIP = kNoContent;
        const std::string root = run.boot->hostServerIP;
        LogCapture log;
        run.boot->StartLoad();
        RunUntilConfigured(run, log);
        ASSERT_EQ(log.Texts(LogLevel::Info).size(), 1u);
        EXPECT_THAT(log.Texts(LogLevel::Info)[0],
                    testing::StartsWith("Server config error  WebUrl=" + url + "\n www.error="));
        EXPECT_GT(log.Texts(LogLevel::Info)[0].size(),
                  ("Server config error  WebUrl=" + url + "\n www.error=").size());
        EXPECT_EQ(run.boot->hostServerIP, root);
        EXPECT_TRUE(run.boot->PackageFlow().IsRunning());
    }
}

TEST_F(LoadDllPkgTest, UnreachableAtTheFirstCheckWaitsForRetryAndAReCheck) {
    launcher.loading->Init();
    launcher.engine.reachability = NetworkReachability::NotReachable;
    // Moves the clock off zero, so that a check at 1.0 can be told from the initial LastCheckTime
    // of 0.
    launcher.engine.Step(1.0);
    boot.CheckNetwork();
    EXPECT_EQ(boot.LastCheckTime, 1.0f);
    EXPECT_FALSE(boot.PackageFlow().IsRunning());
    ASSERT_TRUE(launcher.loading->IsMsgUIShown());
    EXPECT_EQ(launcher.loading->MsgUIText->Text(), "网络异常,请检查网络状态");
    EXPECT_EQ(launcher.Caption(launcher.Confirm()), "重试");
    EXPECT_EQ(launcher.Caption(launcher.Cancel()), "退出游戏");

    // Retry hides the box; the re-check a second later finds no network and
    // opens it again, and nothing hides that one.
    launcher.Confirm()->Click();
    // Clicked at 1.0, so the re-check is due at 2.0: nothing after the first half second, the box
    // again after the second.
    EXPECT_FALSE(launcher.loading->IsMsgUIShown());
    launcher.engine.Step(0.5);
    EXPECT_FALSE(launcher.loading->IsMsgUIShown());
    launcher.engine.Step(0.5);
    EXPECT_TRUE(launcher.loading->IsMsgUIShown());
    EXPECT_EQ(boot.LastCheckTime, 2.0f);
    launcher.engine.Step(3);
    EXPECT_TRUE(launcher.loading->IsMsgUIShown());
    EXPECT_FALSE(boot.PackageFlow().IsRunning()) << "nothing downloads without the network";

    launcher.engine.reachability = NetworkReachability::CarrierData;
    launcher.Confirm()->Click();
    launcher.engine.Step(1.0);
    EXPECT_TRUE(boot.PackageFlow().IsRunning());
    EXPECT_FALSE(launcher.loading->IsMsgUIShown());
}

TEST_F(LoadDllPkgTest, TwoQuickRetriesLeaveOneReCheck) {
    launcher.loading->Init();
    launcher.engine.reachability = NetworkReachability::NotReachable;
    launcher.engine.Step(10);
    // Due at 11. The second Retry at 10.5 replaces this pending check instead of adding one, which
    // moves it to 11.5. A surviving first check would show as 11.25 below, an additional one as a
    // later time after the last step.
    boot.Retry();
    launcher.engine.Step(0.5);
    boot.Retry();
    EXPECT_TRUE(boot.IsInvoking("CheckNetwork"));
    launcher.engine.Step(0.75);  // 11.25: the first one would have run at 11
    EXPECT_EQ(boot.LastCheckTime, 0.0f);
    launcher.engine.Step(0.25);  // 11.5
    EXPECT_EQ(boot.LastCheckTime, 11.5f);
    EXPECT_FALSE(boot.IsInvoking("CheckNetwork"));
    launcher.engine.Step(5);
    EXPECT_EQ(boot.LastCheckTime, 11.5f);
}

TEST_F(LoadDllPkgTest, RetryResumesOnlyADownloadThatStillRuns) {
    auto download = std::make_shared<FakeDownload>();
    boot.downloader = download;
    boot.Retry();
    EXPECT_EQ(download->resumes, 1);
    EXPECT_FALSE(boot.IsInvoking("CheckNetwork"));

    for (auto ended : {Packages::DownloaderStatus::Succeeded, Packages::DownloaderStatus::Failed}) {
        download->status = ended;  // also a download that had nothing to fetch
        boot.Retry();
        EXPECT_EQ(download->resumes, 1);
        EXPECT_TRUE(boot.IsInvoking("CheckNetwork")) << "an ended download counts as none";
        // Clears the pending check, so the next round proves that its own Retry scheduled one.
        boot.CancelInvoke("CheckNetwork");
    }
}

TEST_F(LoadDllPkgTest, WatchdogChecksOnlyAfterMoreThan300Seconds) {
    launcher.loading->Init();
    launcher.engine.reachability = NetworkReachability::NotReachable;
    // LastCheckTime is still 0 here and 301 seconds have passed. Zero has to mean not armed, or
    // the watchdog would fire in this step.
    launcher.engine.Step(301);
    EXPECT_FALSE(launcher.loading->IsMsgUIShown()) << "not armed before the first check";
    launcher.engine.reachability = NetworkReachability::LocalNetwork;
    launcher.engine.Step(0.5);
    boot.CheckNetwork();  // reachable: arms the watchdog and starts the flow
    ASSERT_EQ(boot.LastCheckTime, 301.5f);
    // The flow fails at the unserved root and opens its own box at a moment
    // real time decides; this test is about the watchdog's box alone.
    boot.StopRoutine(boot.PackageFlow());
    auto download = std::make_shared<FakeDownload>();
    boot.downloader = download;
    launcher.engine.reachability = NetworkReachability::NotReachable;

    // 601.5 - 301.5 is exactly 300 and must not trigger, since the limit is strict; the next step
    // makes it 300.125. The times are sums of binary fractions, so float holds them exactly and
    // rounding does not blur the boundary.
    launcher.engine.Step(300);  // 601.5: exactly 300 seconds
    EXPECT_EQ(download->pauses, 0);
    EXPECT_FALSE(launcher.loading->IsMsgUIShown());
    EXPECT_EQ(boot.LastCheckTime, 301.5f);

    launcher.engine.Step(0.125);  // just over
    EXPECT_EQ(download->pauses, 1);
    EXPECT_TRUE(launcher.loading->IsMsgUIShown());
    EXPECT_EQ(launcher.loading->MsgUIText->Text(), "网络异常,请检查网络状态");
    EXPECT_EQ(boot.LastCheckTime, 601.625f);

    launcher.engine.reachability = NetworkReachability::LocalNetwork;
    // 601.625 + 300.125 = 901.75, again just over the limit, counted from the watchdog's own last
    // check. The check succeeds this time, but the download stays paused until the player acts.
    launcher.engine.Step(300.125);
    EXPECT_EQ(boot.LastCheckTime, 901.75f);
    EXPECT_EQ(download->resumes, 0) << "a reachable check does not resume a paused download";

    launcher.Confirm()->Click();  // the player's retry does
    EXPECT_EQ(download->resumes, 1);
}

TEST_F(LoadDllPkgTest, EachRetryDownLoadReplacesTheRunningFlow) {
    boot.RetryDownLoad();
    // This handle is kept across the replacement, so the old flow can still be asked whether it
    // runs.
    Engine::RoutineHandle first = boot.PackageFlow();
    EXPECT_TRUE(first.IsRunning());
    boot.RetryDownLoad();
    EXPECT_FALSE(first.IsRunning());
    EXPECT_TRUE(boot.PackageFlow().IsRunning());
    // The stopped flow is gone at once; the new one may already have ended
    // at the unserved content root.
    launcher.engine.Step(0);
    // One or none: two would mean that the stopped flow was still scheduled.
    EXPECT_LE(launcher.engine.runtime->Routines().Count(), 1u);
}

TEST_F(LoadDllPkgTest, CancelQuitsTheGame) {
    launcher.loading->Init();
    launcher.engine.reachability = NetworkReachability::NotReachable;
    boot.CheckNetwork();
    // The box takes the place of the loading bar. Cancel closes it and brings the bar back,
    // because quitting is only requested here and the scene goes on existing.
    EXPECT_FALSE(launcher.BarShown());
    launcher.Cancel()->Click();
    EXPECT_TRUE(Application::IsQuitRequested());
    EXPECT_FALSE(launcher.loading->IsMsgUIShown());
    EXPECT_TRUE(launcher.BarShown());
}

TEST_F(LoadDllPkgTest, DirectoriesAreCreatedWithEveryMissingLevel) {
    const auto root = std::filesystem::temp_directory_path() / ("launcher-dirs-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    // Everything before the last separator is a folder to create; the last part is taken as a file
    // name and not created.
    LoadDllPkg::CreateFileDirectory((root / "a/b/c/file.bin").string());
    EXPECT_TRUE(std::filesystem::is_directory(root / "a/b/c"));
    EXPECT_FALSE(std::filesystem::exists(root / "a/b/c/file.bin"));
    LoadDllPkg::CreateFileDirectory((root / "a/b/c/other.bin").string());  // exists already
    LoadDllPkg::CreateDirectory((root / "x/y").string());
    EXPECT_TRUE(std::filesystem::is_directory(root / "x/y"));
    // A bare name has no folder part, so the call has nothing to create and must not fail.
    LoadDllPkg::CreateFileDirectory("file-without-folder.bin");
    EXPECT_FALSE(std::filesystem::exists("file-without-folder.bin"));

    LogCapture log;
    std::filesystem::create_directories(root);
    { std::ofstream((root / "blocker").string()) << "x"; }
    // blocker is a regular file, so no folder can be made under it; the call logs one error and
    // returns. The block around the stream above closes the file before this.
    LoadDllPkg::CreateDirectory((root / "blocker/sub").string());
    EXPECT_EQ(log.Texts(LogLevel::Error).size(), 1u) << "a file in the way is reported, not thrown";
    std::filesystem::remove_all(root);
}

}  // namespace

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "launcher/CrashReportConfiguration.h"
#include "launcher/LoadDllPkg.h"
#include "launcher/mainferrowsdk.h"
#include "platform/crashreport/CrashReport.h"
#include "platform/engine/EngineLog.h"
#include "platform/engine/Runtime.h"
#include "platform/engine/SceneDescription.h"
#include "platform/java/Java.h"
#include "platform/java/NativeMessages.h"
#include "tests/support/LogCapture.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

// A process can hold only one Java VM, so the static local starts it once for every test. The
// object is allocated and never deleted, so no JNI release runs during static destruction.
const Java::Object& StandIn() {
    static const Java::Object* activity = [] {
        Java::StartVm({.classPath = {}, .options = {"-Xcheck:jni"}});
        return new Java::Object(Java::StartStandInActivity());
    }();
    return *activity;
}

// Splits the recorded calls into one entry a line; a missing answer gives an empty list. SetUp
// calls it just to throw away what came before.
Lines TakeCalls() {
    Lines calls;
    std::istringstream all(StandIn().CallString("takeCalls").value_or(""));
    for (std::string line; std::getline(all, line);) calls.push_back(line);
    return calls;
}

std::string LauncherScene() {
    std::ifstream in(VELDMARK_LAUNCHER_SCENE);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the gate logs when it starts, and what the stand-in then sees.
const Lines GateStart = {
    "CrashReportRuntimeConfiguration====False",
    "LoadDllPkg Awake",
    "FerrowSdk setListener",
    "FerrowSdk init",
    "FerrowSdk init ok",
};
const Lines GateCalls = {R"(setReceiverObjectName(String "mainferrowsdk"))", "requestInit()"};

// Takes the first list by value, so GateStart and GateCalls stay unchanged for the next test.
Lines Then(Lines lines, const Lines& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// The launcher scene on a runtime with a fake clock, the crash client as the
// player starts it, and native messages delivered through the frame loop.
class GateTest : public ::testing::Test {
protected:
    void SetUp() override {
        StandIn();
        TakeCalls();
        StandIn().Call("configure", {"agreement", "true"});
        StandIn().Call("configure", {"initFailure", std::nullopt});
        mainferrowsdk::IsInit = false;

        m_Spool = fs::current_path() /
                  ("spool-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_Spool);
        CrashReport::Settings settings;
        settings.spoolDirectory = m_Spool;
        settings.runtimeConfiguration = std::make_shared<CrashReportRuntimeConfiguration>();
        CrashReport::Client::Instance().Configure(settings);

        Engine::ApplicationServices services;
        services.clock = m_Clock;
        m_Runtime = std::make_unique<Engine::Runtime>(std::move(services));
        // Messages from Java wait in this runtime's queue, so the gate's callbacks need RunFrames
        // to arrive.
        Java::DeliverNativeMessagesThrough(m_Runtime->MainQueue());
        RegisterLauncherComponents();
    }
    void TearDown() override {
        m_Runtime.reset();
        mainferrowsdk::IsInit = false;
        // The client is shared by the process. Starting it again with IsInit false asks the
        // configuration once more and switches reporting off, before the spool folder goes.
        CrashReport::Client::Instance().Start();
        fs::remove_all(m_Spool);
    }

    // Loads the launcher scene as the player does: the crash client started
    // first, then the scene, whose components wake before the gate starts.
    void LoadLauncher() {
        CrashReport::Client::Instance().Start();
        auto loaded = Engine::SceneDescription::Parse(LauncherScene());
        ASSERT_TRUE(loaded.scene) << loaded.error;
        m_Runtime->LoadScene(std::move(loaded.scene), Engine::LoadSceneMode::Single);
        ASSERT_TRUE(LoadDllPkg::inst);
        // Nothing listens there: the configuration request fails at once and
        // never leaves the machine.
        LoadDllPkg::inst->WebUrl = "http://127.0.0.1:1/config/config_Url.ashx";
    }

    void RunFrames(int count) {
        for (int i = 0; i < count; ++i) {
            // The clock moves before the frame runs: three frames take it from 10.0 to 10.3.
            m_Clock->Advance(0.1);
            m_Runtime->RunFrame();
        }
    }

    Lines ErrorLines() const { return m_Log.Texts(Engine::LogLevel::Error); }

    Engine::LogCapture m_Log;
    fs::path m_Spool;
    std::shared_ptr<Engine::FakeClock> m_Clock = std::make_shared<Engine::FakeClock>(10.0);
    std::unique_ptr<Engine::Runtime> m_Runtime;
};

TEST_F(GateTest, AcceptedAgreementEnablesCrashReportingAndStartsTheBootController) {
    LoadLauncher();
    RunFrames(3);
    // The configuration line comes twice: False from the Start in LoadLauncher, True after the
    // agreement is accepted and before the boot controller starts.
    EXPECT_EQ(ErrorLines(),
              Then(GateStart, {"FerrowSdk onInitSuccess", "FerrowSdk onAcceptAgreement =True",
                               "CrashReportRuntimeConfiguration====True", "LoadDllPkg StartLoad"}));
    EXPECT_EQ(TakeCalls(), Then(GateCalls, {"acceptAgreement(boolean true)"}));
    EXPECT_TRUE(mainferrowsdk::IsInit);
    EXPECT_TRUE(CrashReport::Client::Instance().IsEnabled());
    EXPECT_FALSE(m_Runtime->QuitRequested());

    // A refusal that arrives later still quits; the flag stays set.
    auto* gate = m_Runtime->ActiveScene()->Find("mainferrowsdk")->GetComponent<mainferrowsdk>();
    ASSERT_TRUE(gate);
    gate->onAcceptAgreement(false);
    EXPECT_TRUE(m_Runtime->QuitRequested());
    EXPECT_TRUE(mainferrowsdk::IsInit);
}

TEST_F(GateTest, RefusedAgreementQuitsAndLeavesCrashReportingOff) {
    StandIn().Call("configure", {"agreement", "false"});
    LoadLauncher();
    RunFrames(3);
    EXPECT_EQ(ErrorLines(),
              Then(GateStart, {"FerrowSdk onInitSuccess", "FerrowSdk onAcceptAgreement =False"}));
    EXPECT_EQ(TakeCalls(), Then(GateCalls, {"acceptAgreement(boolean true)"}));
    EXPECT_TRUE(m_Runtime->QuitRequested());
    EXPECT_FALSE(mainferrowsdk::IsInit);
    EXPECT_FALSE(CrashReport::Client::Instance().IsEnabled());
}

TEST_F(GateTest, FailedInitialisationIsIgnoredAndNoAgreementIsAsked) {
    StandIn().Call("configure", {"initFailure", "{\"msg\":\"no service\"}"});
    LoadLauncher();
    RunFrames(5);
    // The "init ok" line is logged even here, so it doesn't prove that initialisation succeeded;
    // only onInitSuccess leads to the agreement.
    EXPECT_EQ(ErrorLines(), GateStart);
    EXPECT_EQ(TakeCalls(), GateCalls);
    EXPECT_FALSE(m_Runtime->QuitRequested());
    EXPECT_FALSE(mainferrowsdk::IsInit);
}

}  // namespace

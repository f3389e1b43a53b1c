#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "launcher/CrashReportConfiguration.h"
#include "launcher/LoadDllPkg.h"
#include "launcher/mainferrowsdk.h"
#include "platform/crashreport/CrashReport.h"
#include "platform/engine/EngineLog.h"
#include "platform/engine/Runtime.h"
#include "platform/engine/SceneDescription.h"
#include "platform/java/Java.h"
#include "platform/java/NativeMessages.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

const Java::Object& StandIn() {
    static const Java::Object* activity = [] {
        Java::StartVm({.classPath = {}, .options = {"-Xcheck:jni"}});
        return new Java::Object(Java::StartStandInActivity());
    }();
    return *activity;
}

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

// The configuration endpoint, on 127.0.0.1.
class ConfigServer {
public:
    ConfigServer() {
        m_Server.Get("/config/config_Url.ashx", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("1|http://127.0.0.1:1/content", "text/plain");
        });
        m_Port = m_Server.bind_to_any_port("127.0.0.1");
        m_Thread = std::thread([this] { m_Server.listen_after_bind(); });
    }
    ~ConfigServer() {
        for (int i = 0; i < 5000 && !m_Server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_Server.stop();
        m_Thread.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_Port) + "/config/config_Url.ashx"; }

private:
    httplib::Server m_Server;
    int m_Port = -1;
    std::thread m_Thread;
};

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
        Java::DeliverNativeMessagesThrough(m_Runtime->MainQueue());
        RegisterLauncherComponents();
    }
    void TearDown() override {
        m_Runtime.reset();
        mainferrowsdk::IsInit = false;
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
        LoadDllPkg::inst->WebUrl = m_Config.Url();
    }

    void RunFrames(int count) {
        for (int i = 0; i < count; ++i) {
            m_Clock->Advance(0.1);
            m_Runtime->RunFrame();
        }
    }

    Lines ErrorLines() const { return m_Log.Texts(Engine::LogLevel::Error); }

    Engine::LogCapture m_Log;
    ConfigServer m_Config;
    fs::path m_Spool;
    std::shared_ptr<Engine::FakeClock> m_Clock = std::make_shared<Engine::FakeClock>(10.0);
    std::unique_ptr<Engine::Runtime> m_Runtime;
};

TEST_F(GateTest, AcceptedAgreementEnablesCrashReportingAndStartsTheBootController) {
    LoadLauncher();
    RunFrames(3);
    EXPECT_EQ(ErrorLines(), (Lines{
                                "CrashReportRuntimeConfiguration====False",
                                "LoadDllPkg Awake",
                                "FerrowSdk setListener",
                                "FerrowSdk init",
                                "FerrowSdk init ok",
                                "FerrowSdk onInitSuccess",
                                "FerrowSdk onAcceptAgreement =True",
                                "CrashReportRuntimeConfiguration====True",
                                "LoadDllPkg StartLoad",
                            }));
    EXPECT_EQ(TakeCalls(), (Lines{R"(setReceiverObjectName(String "mainferrowsdk"))", "requestInit()",
                                  "acceptAgreement(boolean true)"}));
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
    EXPECT_EQ(ErrorLines(), (Lines{
                                "CrashReportRuntimeConfiguration====False",
                                "LoadDllPkg Awake",
                                "FerrowSdk setListener",
                                "FerrowSdk init",
                                "FerrowSdk init ok",
                                "FerrowSdk onInitSuccess",
                                "FerrowSdk onAcceptAgreement =False",
                            }));
    EXPECT_EQ(TakeCalls(), (Lines{R"(setReceiverObjectName(String "mainferrowsdk"))", "requestInit()",
                                  "acceptAgreement(boolean true)"}));
    EXPECT_TRUE(m_Runtime->QuitRequested());
    EXPECT_FALSE(mainferrowsdk::IsInit);
    EXPECT_FALSE(CrashReport::Client::Instance().IsEnabled());
}

TEST_F(GateTest, FailedInitialisationIsIgnoredAndNoAgreementIsAsked) {
    StandIn().Call("configure", {"initFailure", "{\"msg\":\"no service\"}"});
    LoadLauncher();
    RunFrames(5);
    EXPECT_EQ(ErrorLines(), (Lines{
                                "CrashReportRuntimeConfiguration====False",
                                "LoadDllPkg Awake",
                                "FerrowSdk setListener",
                                "FerrowSdk init",
                                "FerrowSdk init ok",
                            }));
    EXPECT_EQ(TakeCalls(), (Lines{R"(setReceiverObjectName(String "mainferrowsdk"))", "requestInit()"}));
    EXPECT_FALSE(m_Runtime->QuitRequested());
    EXPECT_FALSE(mainferrowsdk::IsInit);
}

}  // namespace

/*
 * Checks crash reporting in the launcher: a client that stays off until mainferrowsdk::IsInit is
 * true at Start, and a filter that lets one event per distinct stack trace through. Each fixture
 * test gets its own spool directory and a fresh client wired to a filter object the test also
 * holds, so recorded hashes can be read while events travel through Capture. IsInit is global
 * state, so SetUp and TearDown both clear it. The last test stands outside the fixture and checks
 * that the build-time configuration leaves its options as they were.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "launcher/CrashReportConfiguration.h"
#include "launcher/mainferrowsdk.h"
#include "platform/engine/EngineLog.h"
#include "tests/support/LogCapture.h"

namespace fs = std::filesystem;
using CrashReport::Event;
using CrashReport::ExceptionInfo;

namespace {

class CrashReportConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override {
        mainferrowsdk::IsInit = false;
        // The running test's name is part of the path, so two tests of this fixture do not share a
        // spool even when they run in parallel.
        m_Directory =
            fs::current_path() /
            ("spool-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_Directory);
        CrashReport::Settings settings;
        settings.spoolDirectory = m_Directory;
        settings.runtimeConfiguration = m_Configuration;
        m_Client->Configure(settings);
    }
    void TearDown() override {
        // The client goes first, so that it no longer exists when its spool directory is deleted.
        m_Client.reset();
        mainferrowsdk::IsInit = false;
        fs::remove_all(m_Directory);
    }

    static Event ExceptionEvent(std::string message, std::optional<std::string> trace) {
        return Event{"exception", ExceptionInfo{"Demo.Error", std::move(message), std::move(trace)}};
    }

    fs::path m_Directory;
    std::shared_ptr<CrashReportRuntimeConfiguration> m_Configuration =
        std::make_shared<CrashReportRuntimeConfiguration>();
    std::unique_ptr<CrashReport::Client> m_Client = std::make_unique<CrashReport::Client>();
};

TEST_F(CrashReportConfigurationTest, ClientIsEnabledOnlyFromTheStartAfterTheAgreement) {
    Engine::LogCapture log;
    m_Client->Start();
    EXPECT_FALSE(m_Client->IsEnabled());
    EXPECT_FALSE(m_Client->CaptureMessage("before the agreement"));
    EXPECT_FALSE(m_Client->Capture(ExceptionEvent("before", "trace")));
    EXPECT_TRUE(m_Configuration->HashCodeList().empty());
    EXPECT_FALSE(fs::exists(m_Directory));

    mainferrowsdk::IsInit = true;
    m_Client->Start();
    EXPECT_TRUE(m_Client->IsEnabled());
    EXPECT_EQ(log.Entries(), (std::vector<Engine::LogEntry>{
                                 {Engine::LogLevel::Error, "CrashReportRuntimeConfiguration====False"},
                                 {Engine::LogLevel::Error, "CrashReportRuntimeConfiguration====True"},
                             }));
    // Uses the same trace as the event refused above. Had the disabled client recorded its hash,
    // this one would be dropped as a repeat.
    EXPECT_TRUE(m_Client->Capture(ExceptionEvent("after", "trace")));
    m_Client->Flush(std::chrono::seconds(5));
    EXPECT_EQ(m_Client->SpooledCount(), 1u);
}

TEST_F(CrashReportConfigurationTest, FilterPassesEachStackTraceOnce) {
    const CrashReport::Hint hint;
    auto& filter = *m_Configuration;
    // Same trace, other message: dropped.
    EXPECT_TRUE(filter.BeforeSend(ExceptionEvent("first", "at A\nat B\n"), hint));
    EXPECT_FALSE(filter.BeforeSend(ExceptionEvent("second", "at A\nat B\n"), hint));
    EXPECT_TRUE(filter.BeforeSend(ExceptionEvent("first", "at A\nat C\n"), hint));
    // Without a trace: always sent, never recorded.
    for (const auto& trace : {std::optional<std::string>(), std::optional<std::string>("")}) {
        EXPECT_TRUE(filter.BeforeSend(ExceptionEvent("no trace", trace), hint));
        EXPECT_TRUE(filter.BeforeSend(ExceptionEvent("no trace", trace), hint));
    }
    // Plain messages: always sent, unchanged.
    for (int i = 0; i < 3; ++i) {
        const auto kept = filter.BeforeSend(Event{"plain", std::nullopt}, hint);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->message, "plain");
    }
    // Two entries: the A-B trace and the A-C trace. The repeat, the four events without a trace
    // and the three plain messages added nothing.
    EXPECT_EQ(filter.HashCodeList().size(), 2u);
}

TEST_F(CrashReportConfigurationTest, FilterFromEightThreadsAtOnceLetsOneOfEachTraceThrough) {
    mainferrowsdk::IsInit = true;
    m_Client->Start();
    constexpr int Threads = 8;
    constexpr int Rounds = 200;
    constexpr int Traces = 5;
    std::atomic<int> traced{0};
    std::atomic<int> plain{0};
    // Start gate: the threads spin on it until all eight exist, so their captures overlap instead
    // of running one after another.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int round = 0; round < Rounds; ++round) {
                // round % 5 makes each thread offer every trace 40 times, which is 320 offers of
                // each trace in all; only one of those may be accepted.
                const std::string trace = "at Frame" + std::to_string(round % Traces) + "\n";
                if (m_Client->Capture(ExceptionEvent("thread " + std::to_string(t), trace))) ++traced;
                if (m_Client->CaptureMessage("plain")) ++plain;
            }
        });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(traced, Traces);
    // Plain messages are not filtered, so all 8 * 200 = 1600 must pass.
    EXPECT_EQ(plain, Threads * Rounds);
    EXPECT_EQ(m_Configuration->HashCodeList().size(), static_cast<size_t>(Traces));
}

TEST(CrashReportBuildTimeConfigurationTest, ChangesNothing) {
    CrashReport::Options options;
    options.endpoint = "http://127.0.0.1:1/report";
    CrashReport::BuildToolOptions buildToolOptions;
    CrashReportBuildTimeConfiguration().Configure(options, buildToolOptions);
    EXPECT_TRUE(options.enabled);
    EXPECT_FALSE(options.beforeSend);
    EXPECT_EQ(options.endpoint, "http://127.0.0.1:1/report");
    EXPECT_FALSE(buildToolOptions.uploadDebugSymbols);
}

}  // namespace

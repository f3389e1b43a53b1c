/*
 * Takes crash reports from capture through the spool folder to a local HTTP server and checks what
 * arrives, what stays on disk and what is logged. A client is configured, then started, and Start
 * asks the hook whether reporting is on and which filter to use. Flush waits for the uploads
 * before the results are read. The folder is the state that outlives a client, so several tests
 * let a second client send what a first one, or a crashed child process, left there. The last
 * tests check the fatal report parser and the JSON writer without a client.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/crashreport/CrashReport.h"
#include "platform/engine/EngineLog.h"
#include "tests/platform/crashreport/ReportServer.h"
#include "tests/support/LogCapture.h"

namespace fs = std::filesystem;
using namespace CrashReport;

namespace {

// Stands in for the application's configuration. The fields are handed over when Configure runs,
// so a test that changes them must call Start again before the change counts.
class Hook : public RuntimeOptionsConfiguration {
public:
    bool enabled = true;
    BeforeSendFilter filter;
    int calls = 0;
    void Configure(Options& options) override {
        ++calls;
        options.enabled = enabled;
        options.beforeSend = filter;
    }
};

class CrashReportClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Beside the test program, where a death test's child finds it too.
        m_Directory =
            fs::current_path() /
            ("spool-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // The child of a threadsafe death test runs SetUp again with the same path. That is
        // harmless because it happens before the child crashes and writes its report.
        fs::remove_all(m_Directory);
        m_Hook = std::make_shared<Hook>();
    }
    void TearDown() override { fs::remove_all(m_Directory); }

    Settings MakeSettings(std::string endpoint) const {
        Settings settings;
        settings.endpoint = std::move(endpoint);
        settings.spoolDirectory = m_Directory;
        // The hook is shared, so each client a test makes from these settings answers to the same
        // fields and adds to the same call count.
        settings.runtimeConfiguration = m_Hook;
        return settings;
    }

    static rapidjson::Document Parse(const std::string& body) {
        rapidjson::Document document;
        // The length is passed so that a NUL inside the body can't end the parse early. A parse
        // error is only recorded, since ASSERT can't be used in a function that returns a value.
        document.Parse(body.c_str(), body.size());
        EXPECT_FALSE(document.HasParseError()) << body;
        return document;
    }

    static Event ExceptionEvent(std::string message, std::string trace) {
        return Event{"error", ExceptionInfo{"Demo.Error", std::move(message), std::move(trace)}};
    }

    // The extension includes its dot, as in ".json". A folder that was never made gives an empty
    // list, and the order of the files is unspecified.
    std::vector<fs::path> FilesEndingIn(std::string_view extension) const {
        std::vector<fs::path> files;
        if (!fs::exists(m_Directory)) return files;
        for (const auto& entry : fs::directory_iterator(m_Directory))
            if (entry.path().extension() == extension) files.push_back(entry.path());
        return files;
    }

    fs::path m_Directory;
    std::shared_ptr<Hook> m_Hook;
};

TEST_F(CrashReportClientTest, ReportReachesTheServerOnlyWhenEnabledAndNotFiltered) {
    ReportServer server;
    Client client;
    client.Configure(MakeSettings(server.Url()));

    m_Hook->enabled = false;
    client.Start();
    EXPECT_FALSE(client.IsEnabled());
    EXPECT_FALSE(client.CaptureMessage("while disabled"));
    EXPECT_FALSE(client.CaptureException(std::make_exception_ptr(std::runtime_error("disabled"))));
    // With nothing waiting, Flush succeeds at once even though the client is disabled.
    EXPECT_TRUE(client.Flush(std::chrono::seconds(5)));
    EXPECT_EQ(client.SpooledCount(), 0u);

    m_Hook->enabled = true;
    // The filter can drop an event or change it. "keep me" must reach the server as "keep me
    // (seen)", while "drop me" makes its capture return false.
    m_Hook->filter = [](Event event, const Hint&) -> std::optional<Event> {
        if (event.message == "drop me") return std::nullopt;
        event.message += " (seen)";
        return event;
    };
    client.Start();
    // One call for each Start, the disabled one included.
    EXPECT_EQ(m_Hook->calls, 2);
    EXPECT_TRUE(client.IsEnabled());
    EXPECT_FALSE(client.CaptureMessage("drop me"));
    EXPECT_TRUE(client.CaptureMessage("keep me"));
    EXPECT_TRUE(client.CaptureException(std::make_exception_ptr(std::runtime_error("boom"))));
    EXPECT_TRUE(client.Flush(std::chrono::seconds(10)));

    const auto bodies = server.Bodies();
    // Five captures were made, but the two while disabled and the filtered one leave no body. The
    // other two arrive in the order they were captured.
    ASSERT_EQ(bodies.size(), 2u);
    const auto message = Parse(bodies[0]);
    EXPECT_STREQ(message["message"].GetString(), "keep me (seen)");
    EXPECT_STREQ(message["level"].GetString(), "error");
    EXPECT_EQ(std::string(message["event_id"].GetString()).size(), 32u);
    EXPECT_FALSE(message.HasMember("exception"));

    const auto error = Parse(bodies[1]);
    EXPECT_STREQ(error["level"].GetString(), "fatal");
    EXPECT_STREQ(error["exception"]["type"].GetString(), "std::runtime_error");
    EXPECT_STREQ(error["exception"]["value"].GetString(), "boom");
    EXPECT_NE(std::string(error["exception"]["stacktrace"].GetString()), "");
    EXPECT_EQ(client.SpooledCount(), 0u);
}

TEST_F(CrashReportClientTest, ServerDownKeepsTheReportSpooledUntilItIsBack) {
    // The probe server finds a free port and closes again, so the client's first tries meet a port
    // where nothing listens.
    int port;
    {
        ReportServer probe;
        port = probe.Port();
    }
    Engine::LogCapture log;
    auto settings = MakeSettings("http://127.0.0.1:" + std::to_string(port) + "/report");
    // A short interval lets the retry after the server's return happen within the test's wait.
    settings.retryInterval = std::chrono::milliseconds(20);
    Client client;
    client.Configure(settings);
    client.Start();
    EXPECT_TRUE(client.CaptureMessage("while down"));
    EXPECT_FALSE(client.Flush(std::chrono::seconds(10)));
    EXPECT_EQ(client.SpooledCount(), 1u);
    // One warning is expected although the upload may have been tried several times by now: a
    // server that stays down must not fill the log.
    ASSERT_EQ(log.Texts(Engine::LogLevel::Warning).size(), 1u);
    EXPECT_NE(log.Texts(Engine::LogLevel::Warning)[0].find("kept for a later try"), std::string::npos);

    // The upload thread tries again by itself once the server is back.
    ReportServer server(port);
    ASSERT_EQ(server.Port(), port);
    ASSERT_TRUE(server.WaitFor(1));
    EXPECT_STREQ(Parse(server.Bodies()[0])["message"].GetString(), "while down");
    EXPECT_TRUE(client.Flush(std::chrono::seconds(10)));
}

TEST_F(CrashReportClientTest, ServerAnswerDecidesWhetherTheReportStays) {
    struct Case {
        int status;
        size_t spooledAfter;
    };
    // Success codes and refusals of the report itself, 400 and 413, remove it from the spool. A
    // timeout, too many requests and server errors are passing states, so the report is kept.
    for (const Case& c : {Case{200, 0}, Case{204, 0}, Case{400, 0}, Case{413, 0}, Case{408, 1}, Case{429, 1},
                          Case{500, 1}, Case{503, 1}}) {
        SCOPED_TRACE(c.status);
        // A case that keeps its report leaves it in the folder. Without this, the 429 case would
        // also send the report left by the 408 case and the body count would be wrong.
        fs::remove_all(m_Directory);
        ReportServer server;
        server.Status(c.status);
        Client client;
        client.Configure(MakeSettings(server.Url()));
        client.Start();
        ASSERT_TRUE(client.CaptureMessage("status"));
        // The capture starts a pass of its own; the flush after it is a second
        // one, which tries a kept report again at once.
        ASSERT_TRUE(server.WaitFor(1));
        client.Flush(std::chrono::seconds(10));
        const auto bodies = server.Bodies();
        // For 503 the first pass and the flush each post the report, 1 + 1 = 2 equal bodies; for
        // 400 the first pass removes it, so 1 + 0 = 1.
        ASSERT_EQ(bodies.size(), 1u + c.spooledAfter);
        EXPECT_EQ(bodies.front(), bodies.back());
        EXPECT_EQ(client.SpooledCount(), c.spooledAfter);
    }
}

TEST_F(CrashReportClientTest, EmptyEndpointKeepsReportsForALaterRun) {
    {
        Client client;
        client.Configure(MakeSettings(""));
        client.Start();
        EXPECT_TRUE(client.CaptureMessage("first run"));
        EXPECT_FALSE(client.Flush(std::chrono::seconds(5)));
    }
    // The first client is gone by now. The report can come only from the shared folder, which the
    // second client reads without a capture of its own.
    ReportServer server;
    Client next;
    next.Configure(MakeSettings(server.Url()));
    next.Start();
    EXPECT_TRUE(next.Flush(std::chrono::seconds(10)));
    ASSERT_EQ(server.Bodies().size(), 1u);
    EXPECT_STREQ(Parse(server.Bodies()[0])["message"].GetString(), "first run");
}

TEST_F(CrashReportClientTest, SpoolKeepsOnlyTheNewestFiles) {
    auto settings = MakeSettings("");
    settings.maxSpooledFiles = 3;
    Client client;
    client.Configure(settings);
    client.Start();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(client.CaptureMessage("event " + std::to_string(i)));
    // The result is not checked; the call is there to let the client apply the limit before the
    // files are counted.
    client.Flush(std::chrono::seconds(5));
    EXPECT_EQ(client.SpooledCount(), 3u);
    // Names sort by time and sequence, so the two oldest went.
    ReportServer server;
    Client next;
    next.Configure(MakeSettings(server.Url()));
    next.Start();
    EXPECT_TRUE(next.Flush(std::chrono::seconds(10)));
    ASSERT_EQ(server.Bodies().size(), 3u);
    // Of events 0 to 4 the limit of 3 keeps 2, 3 and 4, and the oldest is sent first.
    EXPECT_STREQ(Parse(server.Bodies()[0])["message"].GetString(), "event 2");
}

TEST_F(CrashReportClientTest, OnlyReportsThatReadBackArePostedAndNoLinkIsFollowed) {
    fs::create_directories(m_Directory);
    const std::string report =
        EventJson(Event{"kept", std::nullopt}, "id-1", std::chrono::system_clock::now());
    std::ofstream(m_Directory / "1-report.json") << report;
    // Each entry breaks one rule: not JSON, cut short, not an object, an unknown level, a wrong
    // type, or text after the end. The NUL case begins with a whole valid report, so a reader that
    // stops at the NUL would accept it.
    const struct {
        const char* name;
        std::string content;
    } damaged[] = {
        {"2-garbage.json", "\x01\x02 not json"},
        {"3-cut.json", report.substr(0, report.size() / 2)},
        {"4-array.json", "[" + report + "]"},
        {"5-wrong-level.json", R"({"event_id":"i","timestamp":"t","level":"debug","message":"m"})"},
        {"6-number-message.json", R"({"event_id":"i","timestamp":"t","level":"error","message":5})"},
        {"7-bad-exception.json",
         R"({"event_id":"i","timestamp":"t","level":"error","message":"m","exception":{"type":1}})"},
        {"8-nul.json", report + std::string(1, '\0') + "tail"},
    };
    for (const auto& d : damaged) std::ofstream(m_Directory / d.name, std::ios::binary) << d.content;
    // A link to a file outside that holds a perfect report.
    const fs::path outside = m_Directory.string() + "-outside.json";
    std::ofstream(outside) << EventJson(Event{"secret", std::nullopt}, "id-2",
                                        std::chrono::system_clock::now());
    // The target is a valid report, so only the check for links can keep it from being posted.
    fs::create_symlink(outside, m_Directory / "9-link.json");

    Engine::LogCapture log;
    ReportServer server;
    {
        Client client;
        client.Configure(MakeSettings(server.Url()));
        client.Start();
        EXPECT_TRUE(client.Flush(std::chrono::seconds(10)));
    }
    // The body equals the file's text exactly: a spooled report is checked but not rewritten
    // before it is sent.
    EXPECT_EQ(server.Bodies(), std::vector<std::string>{report});
    EXPECT_TRUE(FilesEndingIn(".json").empty());
    EXPECT_TRUE(fs::exists(outside)) << "only the link went";
    // The file lies beside the spool folder, so TearDown would not remove it.
    fs::remove(outside);
    // Seven damaged files and the link make 8, told in a single line.
    EXPECT_EQ(log.Texts(Engine::LogLevel::Warning),
              std::vector<std::string>{"Crash reports dropped: 8 damaged in the spool"});
}

TEST_F(CrashReportClientTest, SurplusReportsAndASpoolThatIsNoFolderAreTold) {
    {
        Engine::LogCapture log;
        auto settings = MakeSettings("");
        settings.maxSpooledFiles = 3;
        Client client;
        client.Configure(settings);
        client.Start();
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(client.CaptureMessage("event " + std::to_string(i)));
        client.Flush(std::chrono::seconds(5));
        EXPECT_EQ(client.SpooledCount(), 3u);
        const auto warnings = log.Texts(Engine::LogLevel::Warning);
        ASSERT_FALSE(warnings.empty());
        // Ten captures with room for three drop seven, but the test leaves open how many the first
        // warning names. It checks only the text before and after the number.
        EXPECT_EQ(warnings[0].rfind("Crash reports dropped: the ", 0), 0u) << warnings[0];
        EXPECT_NE(warnings[0].find(" oldest, beyond the spool's 3"), std::string::npos) << warnings[0];
    }
    fs::remove_all(m_Directory);
    const fs::path missing = m_Directory.string() + "-missing";
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling link" : "file");
        fs::remove_all(m_Directory);
        if (dangling) {
            // A link to nowhere looks absent to a check that follows links, so it is tested apart
            // from the plain file. The last check of the test makes sure no folder was created
            // through it.
            fs::create_symlink(missing, m_Directory);
        } else {
            std::ofstream(m_Directory) << "not a folder";
        }
        Engine::LogCapture log;
        Client client;
        client.Configure(MakeSettings(""));
        client.Start();
        // The second Start must not repeat the warning; the comparison below expects exactly one.
        client.Start();
        // The capture reports success although the event can't be kept, so callers can't tell a
        // lost report from the return value.
        EXPECT_TRUE(client.CaptureMessage("lost"));
        client.Flush(std::chrono::seconds(5));
        EXPECT_EQ(
            log.Texts(Engine::LogLevel::Warning),
            std::vector<std::string>{"Crash report spool folder is not a folder, reports are not kept: " +
                                     m_Directory.string()});
        fs::remove(m_Directory);
    }
    EXPECT_FALSE(fs::exists(missing));
}

// Runs in the death test's child. The attribute is set before the signal so that the written
// report carries it, and the file left in the folder is what the parent reads.
void CrashWithReportsArmed(const fs::path& directory) {
    Settings settings;
    settings.spoolDirectory = directory;
    settings.catchFatalSignals = true;
    static Client client;
    client.Configure(settings);
    client.Start();
    SetAttribute("module.game.so", "build id ab12, content version 7");
    std::raise(SIGSEGV);
}

TEST_F(CrashReportClientTest, FatalSignalIsWrittenInTheChildAndSentAtTheNextEnabledStart) {
    // This style starts the test program anew for the child, which avoids forking a process that
    // may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Accepts death by a signal as well as a nonzero exit code; only a normal exit with 0 counts
    // as surviving.
    const auto diedBadly = [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); };
    EXPECT_EXIT(CrashWithReportsArmed(m_Directory), diedBadly, "");

    const auto reports = FilesEndingIn(".crash");
    ASSERT_EQ(reports.size(), 1u);
    std::ifstream in(reports[0]);
    std::string firstLine;
    std::getline(in, firstLine);
    EXPECT_EQ(firstLine, "signal 11 SIGSEGV");

    ReportServer server;
    auto settings = MakeSettings(server.Url());
    settings.catchFatalSignals = false;
    // Declared before the client because the filter writes to it by reference; it is read only
    // after Flush has returned.
    std::vector<Origin> origins;
    m_Hook->filter = [&origins](Event event, const Hint& hint) -> std::optional<Event> {
        origins.push_back(hint.origin);
        return event;
    };

    // A disabled start sends nothing and leaves the report in place.
    m_Hook->enabled = false;
    Client client;
    client.Configure(settings);
    client.Start();
    EXPECT_EQ(FilesEndingIn(".crash").size(), 1u);

    m_Hook->enabled = true;
    client.Start();
    ASSERT_TRUE(client.Flush(std::chrono::seconds(10)));
    ASSERT_EQ(server.Bodies().size(), 1u);
    // A report from a crashed run passes the filter too, once, and its hint tells it apart from a
    // live capture.
    EXPECT_EQ(origins, std::vector<Origin>{Origin::FatalSignal});
    const auto report = Parse(server.Bodies()[0]);
    EXPECT_STREQ(report["level"].GetString(), "fatal");
    // Built from the first line of the crash file: "signal 11 SIGSEGV" gives the name and, in
    // brackets, the number.
    EXPECT_STREQ(report["message"].GetString(), "Fatal signal SIGSEGV (11)");
    EXPECT_STREQ(report["exception"]["type"].GetString(), "SIGSEGV");
    EXPECT_STREQ(report["attributes"]["module.game.so"].GetString(), "build id ab12, content version 7");
    // Frames of the crashed program, one a line.
    EXPECT_NE(std::string(report["exception"]["stacktrace"].GetString()).find("platform_crashreport_tests("),
              std::string::npos);
    EXPECT_TRUE(FilesEndingIn(".crash").empty());
}

TEST_F(CrashReportClientTest, EventsCarryTheProcessAttributesOfTheirTime) {
    ReportServer server;
    Client client;
    client.Configure(MakeSettings(server.Url()));
    client.Start();
    SetAttribute("module", "first");
    SetAttribute("build", "b1");
    EXPECT_TRUE(client.CaptureMessage("one"));
    // Attributes are taken at capture, so this change must not reach "one", even if that report is
    // still waiting to be sent.
    SetAttribute("module", "second\nline");
    SetAttribute("build", "");
    Event own{"two", std::nullopt};
    // The event's own value wins over the process value of the same name, but only for this event:
    // "three" shows the process value again.
    own.attributes = {{"module", "the event's own"}};
    EXPECT_TRUE(client.Capture(own));
    EXPECT_TRUE(client.CaptureMessage("three"));
    SetAttribute("module", "");
    EXPECT_TRUE(client.CaptureMessage("four"));
    ASSERT_TRUE(client.Flush(std::chrono::seconds(10)));

    const auto bodies = server.Bodies();
    ASSERT_EQ(bodies.size(), 4u);
    const auto one = Parse(bodies[0]);
    EXPECT_STREQ(one["attributes"]["module"].GetString(), "first");
    EXPECT_STREQ(one["attributes"]["build"].GetString(), "b1");
    const auto two = Parse(bodies[1]);
    EXPECT_STREQ(two["attributes"]["module"].GetString(), "the event's own");
    EXPECT_FALSE(two["attributes"].HasMember("build"));
    EXPECT_STREQ(Parse(bodies[2])["attributes"]["module"].GetString(), "second\nline");
    // With no attributes left, the member is missing altogether. This needs a process where no
    // other test leaves attributes set; the one set for the crash lives only in the child.
    EXPECT_FALSE(Parse(bodies[3]).HasMember("attributes"));
}

TEST(CrashReportFatalReportTest, AttributeLinesBeforeTheStackTraceAreRead) {
    // Lines without a name or without "=" are skipped, and the split is at the first "=", so
    // "b=x=y" gives b the value "x=y". The first other line starts the stack trace, and from there
    // even an attribute line is part of it.
    const Event event = ParseFatalReport(
        "signal 11 SIGSEGV\nattribute module.a=build 1\nattribute =no name\nattribute broken\n"
        "attribute b=x=y\nframe one\nattribute late=1\n");
    EXPECT_EQ(event.attributes, (Attributes{{"module.a", "build 1"}, {"b", "x=y"}}));
    ASSERT_TRUE(event.exception);
    EXPECT_EQ(event.exception->stackTrace, "frame one\nattribute late=1\n");
}

TEST(CrashReportFatalReportTest, DamagedReportsStillBecomeEvents) {
    struct Case {
        std::string text;
        std::string message;
        std::optional<std::string> stackTrace;
    };
    // A first line that can't be read gives the fallback name and "?", but what follows is still
    // kept as the trace, byte for byte. When nothing follows, the trace is absent rather than
    // empty.
    for (const Case& c : {
             Case{"signal 6 SIGABRT\nframe one\nframe two\n", "Fatal signal SIGABRT (6)",
                  "frame one\nframe two\n"},
             Case{"signal 11 SIGSEGV", "Fatal signal SIGSEGV (11)", std::nullopt},
             Case{"", "Fatal signal SIGNAL (?)", std::nullopt},
             Case{"garbage\n\xff\xfe", "Fatal signal SIGNAL (?)", std::string("\xff\xfe")},
             Case{"signal 123456 lower\n", "Fatal signal SIGNAL (?)", std::nullopt},
         }) {
        SCOPED_TRACE(c.text);
        const Event event = ParseFatalReport(c.text);
        EXPECT_EQ(event.message, c.message);
        EXPECT_EQ(event.level, Level::Fatal);
        ASSERT_TRUE(event.exception);
        EXPECT_EQ(event.exception->stackTrace, c.stackTrace);
    }
}

TEST(CrashReportJsonTest, InvalidTextIsSentAsValidUtf8) {
    Event event{"bad \xc3 text", ExceptionInfo{"T", "quote \" and \n", std::nullopt}};
    const std::string json = EventJson(event, "id", std::chrono::system_clock::time_point{});
    rapidjson::Document document;
    // The flag makes the parser refuse invalid UTF-8, so a bad byte that slipped through would
    // fail here.
    document.Parse<rapidjson::kParseValidateEncodingFlag>(json.c_str());
    ASSERT_FALSE(document.HasParseError()) << json;
    // The lone lead byte c3 has no continuation byte and becomes U+FFFD, written ef bf bd; the
    // space after it is kept.
    EXPECT_STREQ(document["message"].GetString(), "bad \xef\xbf\xbd text");
    EXPECT_STREQ(document["exception"]["value"].GetString(), "quote \" and \n");
    EXPECT_FALSE(document["exception"].HasMember("stacktrace"));
    EXPECT_STREQ(document["timestamp"].GetString(), "1970-01-01T00:00:00.000Z");

    // A huge text is cut on a character boundary.
    event.message = std::string(70000, 'x') + "\xe2\x82\xac";
    // This character fills bytes 65535 to 65537. A cut that falls inside it must step back to its
    // start, which leaves the 65535 single-byte characters before it.
    event.message.insert(65535, "\xe2\x82\xac");
    rapidjson::Document cut;
    cut.Parse<rapidjson::kParseValidateEncodingFlag>(EventJson(event, "id", {}).c_str());
    ASSERT_FALSE(cut.HasParseError());
    EXPECT_EQ(cut["message"].GetStringLength(), 65535u);
}

}  // namespace

/*
 * Starts the real player as a child process and judges it from outside: by exit status, log file,
 * printed output, drawn screen and the requests that local servers get. Most tests go through
 * RunPlayer, which waits for the end and hands back a RunResult; the expected log is built from
 * Road, and ExpectWholeRoad carries it on to the main scene. Content comes from the player's own
 * server, from nginx or from a server inside the test. TerminalPlayer runs the player on a
 * pseudo-terminal instead. Run folders outlive a run, so tests that pass fresh = false build on
 * what lies there.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <algorithm>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <chrono>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "tests/support/Files.h"

using TestSupport::ReadFile;

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// posix_spawn takes the child's environment as an argument; passing environ is what lets the child
// inherit the test's own.
extern char** environ;

namespace {

// The exit status of a run that --quit-after ended.
constexpr int QuitAfterRanOut = 3;

// When the start fails or the time runs out, log and output stay empty. A player killed by the
// test's own callback keeps status -1 too, but its log and output are still read.
struct RunResult {
    int status = -1;  // exit status, or -1 when killed or not started
    Lines log;        // the --log file
    std::string output;
};

// Drops the separators; a newline at the end adds no empty line, while a blank line in the middle
// stays. "a\n\nb\n" gives "a", "" and "b", and an empty text gives no lines.
Lines SplitLines(const std::string& text) {
    Lines lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without newline reaches to the end of the text; start then lies past the
        // size and the loop ends.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The path follows from the name alone, so a test can put files there before RunPlayer or look
// into it afterwards, and two runs of one name share it.
fs::path RunFolder(const std::string& name) {
    return fs::current_path() / ("run-" + name);
}

// Runs the player headless with a log file and its own data folder (kept
// from an earlier run of the same name unless `fresh`); killed after 60
// seconds. `during` runs once the player started, with its process and log.
RunResult RunPlayer(const std::string& name, Lines arguments, bool fresh = true,
                    const std::function<void(pid_t, const fs::path&)>& during = {}) {
    const fs::path folder = RunFolder(name);
    if (fresh) fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path logFile = folder / "engine.log";
    const fs::path outputFile = folder / "stdout.txt";
    Lines all = {VELDMARK_PLAYER,  "--headless", "--log",
                 logFile.string(), "--data-dir", (folder / "data").string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // The pointers lead into the strings of `all`, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Output goes to a file and not a pipe, so nobody has to read it while the player runs.
    // Standard error stays that of the test.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // With nothing to read on standard input, a run cannot take keys from the terminal the tests
    // were started on.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    RunResult run;
    // The error comes back as the return value, so the file actions can be released before it is
    // looked at.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    // Runs on this thread before the waiting starts; the time it takes is not part of the 60
    // seconds, since the deadline is set after it.
    if (during) during(pid, logFile);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    // With WNOHANG, 0 means that the player still runs; its process id comes back once it has
    // ended, and that call also reaps it.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // A killed child must still be waited for, or it stays behind as a zombie.
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the player did not stop";
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Death by a signal leaves -1 in place. A status of 130 or 143 in a test is therefore a real
    // exit code of the player and not the signal itself.
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    // Read after the player has ended, so no later line can be missing.
    run.log = SplitLines(ReadFile(logFile));
    run.output = ReadFile(outputFile);
    return run;
}

// The port of the embedded server changes from run to run.
Lines WithoutPorts(Lines lines) {
    for (auto& line : lines)
        line = std::regex_replace(line, std::regex("127\\.0\\.0\\.1:[0-9]+"), "127.0.0.1:PORT");
    return lines;
}

// The log of an accepted start up to the configuration answer, compared in this order. The refusal
// test cuts prefixes of six and seven entries out of it, so a line added near the top moves those
// cuts.
const Lines Road = {
    "E CrashReportRuntimeConfiguration====False",
    "E LoadDllPkg Awake",
    "E FerrowSdk setListener",
    "I setReceiverObjectName mainferrowsdk",
    "E FerrowSdk init",
    "E FerrowSdk init ok",
    "E FerrowSdk onInitSuccess",
    "E FerrowSdk onAcceptAgreement =True",
    "E CrashReportRuntimeConfiguration====True",
    "E LoadDllPkg StartLoad",
};

Lines RoadThen(const Lines& more) {
    Lines lines = Road;
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// The sample content the build puts beside the player (with the sample
// gameplay module; until that exists the build makes none).
const fs::path PlayerContent = fs::path(VELDMARK_PLAYER).parent_path() / "content";
// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave the helper and the test would go on.
#define SKIP_WITHOUT_SAMPLE_CONTENT()                                          \
    if (!fs::is_directory(PlayerContent / "CodeUp"))                           \
    GTEST_SKIP() << "no sample content beside the player in " << PlayerContent \
                 << " (the build makes it once the sample gameplay module is there)"

// The engine log lines of headless output, and the loading screen's lines
// of one kind ("S " status, "P " number label, "B " message box).
Lines LogLinesOf(const std::string& output) {
    // rfind from position 0 can match at the start alone, which makes it a test for a prefix. The
    // order of the lines is kept, so the result can be compared with the log file as a whole.
    Lines lines;
    for (const std::string& line : SplitLines(output))
        if (line.rfind("I ", 0) == 0 || line.rfind("W ", 0) == 0 || line.rfind("E ", 0) == 0)
            lines.push_back(line);
    return lines;
}
// The prefix is cut off: with "P ", the line "P x" gives "x".
Lines ScreenLinesOf(const std::string& output, const std::string& prefix) {
    Lines lines;
    for (const std::string& line : SplitLines(output))
        if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
    return lines;
}

// The package versions change with every content build.
Lines WithoutVersions(Lines lines) {
    // The inner replacement cuts what follows the package's name, the outer one the build id.
    // "(build id 3fa9, content version 1.0.0)" becomes "(build id B, content version 1.0.0)", so
    // the content version stays under test.
    for (auto& line : lines)
        line = std::regex_replace(
            std::regex_replace(line, std::regex("(Updated package Version : [A-Za-z]+:).*"), "$1V"),
            std::regex("(Loaded code module .* \\(build id )[0-9a-f]+"), "$1B");
    return WithoutPorts(lines);
}

// In the order of printing: the dots grow from none to four, then the unpacking text follows.
const Lines CodeStatuses = {"资源包初始化成功",    "资源包初始化成功.",    "资源包初始化成功..",
                            "资源包初始化成功...", "资源包初始化成功....", "资源包解压中..."};
// The second package shows the same growing dots but no unpacking text.
const Lines ResStatuses = {"资源包初始化成功", "资源包初始化成功.", "资源包初始化成功..",
                           "资源包初始化成功...", "资源包初始化成功...."};

// The road's lines after the configuration answer, up to the main scene;
// `downloads` when both packages had files to fetch.
Lines PackageLines(bool downloads) {
    // V and B stand where WithoutVersions puts them in the log. The module's line between the two
    // packages fixes the order: code is loaded before ResPackage is set up.
    Lines lines = {"I 资源包初始化成功！DefaultPackage", "I Updated package Version : DefaultPackage:V"};
    if (downloads) lines.push_back("I 更新完成");
    lines.insert(lines.end(),
                 {"I Loaded code module veldmark_gameplay.so (build id B, content version 1.0.0)",
                  "I 资源包初始化成功！ResPackage", "I Updated package Version : ResPackage:V"});
    if (downloads) lines.push_back("I 更新完成");
    return lines;
}

// The sample gameplay module logs these first once "Ostel" runs.
const Lines SampleModuleFirstLines = {
    "I Ostel console commands: ostel_rooms, ostel_room <id>, ostel_say <key>", "I Ostel starts"};

// The lines before the sample module's own and from the module on.
void ExpectWholeRoad(const RunResult& run, const std::string& root, bool downloads) {
    const Lines log = WithoutVersions(run.log);
    // The root may come with a real port, as from nginx, or with PORT already in it; both end up
    // in the same form.
    Lines expected = RoadThen({"I Server config ok.  hostServerIP=" + WithoutPorts({root})[0] + " "});
    const Lines packages = PackageLines(downloads);
    expected.insert(expected.end(), packages.begin(), packages.end());
    expected.insert(expected.end(), SampleModuleFirstLines.begin(), SampleModuleFirstLines.end());
    // A shorter log would send the iterator below past its end. The ASSERT leaves this helper, not
    // the test that called it.
    ASSERT_GE(log.size(), expected.size()) << testing::PrintToString(log);
    // Just the start of the log is compared in order, because what the module logs afterwards may
    // vary in order.
    EXPECT_EQ(Lines(log.begin(), log.begin() + static_cast<long>(expected.size())), expected);
    // The main scene's data comes from the resource package, in any order.
    for (const char* line : {"I Ostel loaded Settings", "I Ostel loaded Texts", "I Ostel loaded Rooms",
                             "I Ostel shows 3 of 4 rooms"})
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line << testing::PrintToString(log);
    // The printed statuses must equal both lists joined, so a repeated, missing or additional
    // status fails.
    Lines statuses = CodeStatuses;
    statuses.insert(statuses.end(), ResStatuses.begin(), ResStatuses.end());
    EXPECT_EQ(ScreenLinesOf(run.output, "S "), statuses);
    EXPECT_TRUE(ScreenLinesOf(run.output, "B ").empty());
    // Both sides come from the same run and hold the same port and versions, so they are compared
    // unmasked.
    EXPECT_EQ(LogLinesOf(run.output), run.log);
    EXPECT_EQ(run.status, QuitAfterRanOut) << "the main scene runs until --quit-after";
}

TEST(PlayerRun, EmbeddedDefaultRunsTheRoadToThePackageFlow) {
    // Without network the boot controller's box waits; cancel quits.
    const RunResult run = RunPlayer("embedded", {"--network", "off", "--press", "cancel"});
    // 0 tells that the cancel button ended the run; --quit-after would have given 3.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(WithoutPorts(run.log),
              RoadThen({"I Server config ok.  hostServerIP=http://127.0.0.1:PORT/content "}));
    // Headless prints the same lines, and the loading screen's box: its
    // message, its buttons and the one --press chose, after the log's lines.
    EXPECT_EQ(LogLinesOf(run.output), run.log);
    // What is printed but not in the log file must come from the loading screen. Comparing this
    // rest as a whole rules out stray output.
    Lines screen;
    for (const std::string& line : SplitLines(run.output))
        if (std::find(run.log.begin(), run.log.end(), line) == run.log.end()) screen.push_back(line);
    EXPECT_EQ(screen, (Lines{"B 网络异常,请检查网络状态", "C [重试] [退出游戏]", "> 退出游戏"}));
}

TEST(PlayerRun, WholeRoadOnTheEmbeddedDefaultAndASecondStartDownloadsNothing) {
    SKIP_WITHOUT_SAMPLE_CONTENT();
    // The main scene has to be reached within these seconds, downloads included, since
    // --quit-after is what ends the run.
    const RunResult first = RunPlayer("road", {"--quit-after", "6"});
    ExpectWholeRoad(first, "http://127.0.0.1:PORT/content", true);
    const Lines progress = ScreenLinesOf(first.output, "P ");
    // front() below needs at least one line.
    ASSERT_FALSE(progress.empty());
    // Matches sizes such as "1.5K/2.0M " with more text behind them: done and total, each with its
    // unit letter.
    EXPECT_TRUE(std::regex_match(progress.front(), std::regex(R"([0-9.]+[BKM]/[0-9.]+[BKM] .*)")))
        << progress.front();

    // The same name with fresh = false keeps the data folder, so the packages fetched by the first
    // run are found again.
    const RunResult second = RunPlayer("road", {"--quit-after", "6"}, false);
    ExpectWholeRoad(second, "http://127.0.0.1:PORT/content", false);
    EXPECT_TRUE(ScreenLinesOf(second.output, "P ").empty()) << "no byte progress without downloads";
}

// nginx from Debian on a free port of 127.0.0.1, serving `tree`.
class Nginx {
public:
    // Reports trouble through Problem() instead of failing, so that the test can be skipped. An
    // empty problem means that nginx has already answered a request for a file of the tree.
    explicit Nginx(const fs::path& tree) {
        const fs::path binary = "/usr/sbin/nginx";
        if (!fs::exists(binary)) {
            m_Problem = "no " + binary.string() + " (Debian package nginx)";
            return;
        }
        m_Prefix = RunFolder("nginx-server");
        fs::remove_all(m_Prefix);
        fs::create_directories(m_Prefix);
        m_Port = FreePort();
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before nginx starts. "daemon off" keeps nginx in the foreground, which makes m_Pid the
        // process to stop. Started by root, nginx would hand its workers to a less privileged
        // user, who may not be able to read the tree; "user root" prevents that.
        std::ofstream(m_Prefix / "nginx.conf")
            << (geteuid() == 0 ? "user root;\n" : "") << "daemon off; worker_processes 1;\n"
            << "pid " << (m_Prefix / "nginx.pid").string() << ";\nerror_log "
            << (m_Prefix / "error.log").string() << ";\nevents {}\nhttp { access_log "
            << (m_Prefix / "access.log").string() << "; server { listen 127.0.0.1:" << m_Port << "; root "
            << tree.string() << "; } }\n";
        Lines all = {binary.string(), "-c", (m_Prefix / "nginx.conf").string(), "-p", m_Prefix.string()};
        std::vector<char*> argv;
        for (auto& argument : all) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (m_Prefix / "stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // With -1 the waiting loop is passed over and the destructor has nothing to stop.
        if (posix_spawn(&m_Pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Asks until nginx serves. The probe fetches a real file of the tree, so 200 proves the
        // port and the root folder at once.
        while (m_Pid > 0 && std::chrono::steady_clock::now() < deadline) {
            httplib::Client client("127.0.0.1", m_Port);
            if (auto answer = client.Get("/CodeUp/PC/DefaultPackage/package.version");
                answer && answer->status == 200)
                return;
            // nginx has ended by itself. This call has reaped it, so the id is cleared and the
            // destructor sends no signal to a process that is gone.
            if (waitpid(m_Pid, nullptr, WNOHANG) == m_Pid) {
                m_Pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Reached after five seconds without an answer too; m_Pid is then still set and the
        // destructor stops nginx.
        m_Problem = "nginx did not serve the tree: " + ReadFile(m_Prefix / "stderr.txt") +
                    ReadFile(m_Prefix / "error.log");
    }
    ~Nginx() {
        if (m_Pid > 0) {
            kill(m_Pid, SIGTERM);
            waitpid(m_Pid, nullptr, 0);
        }
    }
    const std::string& Problem() const { return m_Problem; }
    std::string Root() const { return "http://127.0.0.1:" + std::to_string(m_Port); }

private:
    // The port in the zeroed address is 0, which lets the system pick a free one; getsockname
    // reads the choice back, and closing the socket frees it for nginx.
    static int FreePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        // The socket address holds the port in network byte order.
        return ntohs(address.sin_port);
    }

    fs::path m_Prefix;
    int m_Port = 0;
    pid_t m_Pid = -1;
    std::string m_Problem;
};

TEST(PlayerRun, WholeRoadAgainstNginx) {
    SKIP_WITHOUT_SAMPLE_CONTENT();
    Nginx nginx(PlayerContent);
    if (!nginx.Problem().empty()) GTEST_SKIP() << nginx.Problem();
    // No "/content" in the address: the content folder itself is the root of nginx.
    const RunResult run = RunPlayer("nginx", {"--content-root", nginx.Root(), "--quit-after", "6"});
    ExpectWholeRoad(run, nginx.Root(), true);
}

// The player's content tree, each payload answered slowly while `slow`.
class SlowContent {
public:
    // Counts a payload once when its request arrives and again when its answer is ready, so
    // requests cut off by a kill show in m_Payloads but not in m_Served.
    SlowContent() {
        m_Server.Get(R"(/content/(.*))",
                     [this](const httplib::Request& request, httplib::Response& response) {
                         // Runs on the server's threads while the test reads and sets the members,
                         // hence the atomics.
                         const std::string path = request.matches[1];
                         const fs::path file = PlayerContent / path;
                         // Paths with ".." and names that are no regular file get 404 and are not
                         // counted.
                         if (path.find("..") != std::string::npos || !fs::is_regular_file(file)) {
                             response.status = 404;
                             return;
                         }
                         // Files with "package." in their path, such as
                         // "CodeUp/PC/DefaultPackage/package.version", are answered at once and
                         // not counted. The folder name alone does not match, because of its
                         // capital P and the slash after it.
                         const bool payload = path.find("package.") == std::string::npos;
                         if (payload) {
                             ++m_Payloads;
                             if (m_Slow) std::this_thread::sleep_for(std::chrono::milliseconds(400));
                         }
                         response.set_content(ReadFile(file), "application/octet-stream");
                         if (payload) ++m_Served;
                     });
        m_Port = m_Server.bind_to_any_port("127.0.0.1");
        // Bound before the thread starts, so the port is known to Root(). Waiting until the server
        // runs lets a later stop() find it running.
        m_Thread = std::thread([this] { m_Server.listen_after_bind(); });
        while (!m_Server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~SlowContent() {
        // stop() makes listen_after_bind return, which ends the thread; destroying a thread that
        // was not joined would terminate the test program.
        m_Server.stop();
        m_Thread.join();
    }
    std::string Root() const { return "http://127.0.0.1:" + std::to_string(m_Port) + "/content"; }
    std::atomic<bool> m_Slow{true};
    std::atomic<int> m_Payloads{0};
    std::atomic<int> m_Served{0};

private:
    httplib::Server m_Server;
    std::thread m_Thread;
    int m_Port = 0;
};

TEST(PlayerRun, KilledMidDownloadTheNextStartFetchesOnlyTheRest) {
    SKIP_WITHOUT_SAMPLE_CONTENT();
    SlowContent server;
    const RunResult killed =
        RunPlayer("killed", {"--content-root", server.Root()}, true, [&](pid_t pid, const fs::path&) {
            // Three answered payloads make sure that there is something to keep; the delay for
            // each payload makes it likely that others are still to come when the kill arrives.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (server.m_Served < 3 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // A moment for the served files to reach the cache.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            kill(pid, SIGKILL);
        });
    // Death by SIGKILL is no normal exit; any other status means that the player ended before the
    // kill.
    ASSERT_EQ(killed.status, -1);
    // Holds requests cut off by the kill as well. Taken before the second start so that its
    // requests can be counted by subtraction.
    const int first = server.m_Payloads;
    ASSERT_GE(server.m_Served, 3);

    // Without the delay, the rest of the download fits into the six seconds of the next runs.
    server.m_Slow = false;
    const RunResult again =
        RunPlayer("killed", {"--content-root", server.Root(), "--quit-after", "6"}, false);
    // Both packages are still expected to have files to fetch, hence the download lines in the
    // log.
    ExpectWholeRoad(again, server.Root(), true);
    const int all = server.m_Payloads;
    // An empty data folder gives the number of payloads that a full download asks for.
    const RunResult fresh = RunPlayer("killed-fresh", {"--content-root", server.Root(), "--quit-after", "6"});
    const int everything = server.m_Payloads - all;
    EXPECT_EQ(fresh.status, QuitAfterRanOut);
    // Suppose a full download has 10 payloads and the killed run asked for 5 but stored 3. The
    // second start asks for 7, the counter stands at 12, and 12 - 5 = 7 is less than 10.
    EXPECT_LT(all - first, everything) << "the files fetched before the kill are not fetched again";
}

TEST(PlayerRun, ContentRootWithoutConfigUrlIsWhatTheEmbeddedEndpointAnswers) {
    const RunResult run = RunPlayer("content-root", {"--content-root", "http://127.0.0.1:9/cdn/", "--network",
                                                     "off", "--press", "cancel"});
    EXPECT_EQ(run.status, 0);
    // The root appears with its closing slash, just as given. Its port is fixed, so nothing needs
    // masking.
    EXPECT_EQ(run.log, RoadThen({"I Server config ok.  hostServerIP=http://127.0.0.1:9/cdn/ "}));
}

TEST(PlayerRun, OptionsReachTheConfigurationRequest) {
    httplib::Server server;
    // Written on the server's thread and read after join(), which orders the two.
    std::string query;
    server.Get("/cfg", [&](const httplib::Request& request, httplib::Response& response) {
        query = request.get_param_value("appVersion");
        // The part behind the bar is the content root, as the log line below shows.
        response.set_content("1|http://127.0.0.1:9/root", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    const RunResult run = RunPlayer(
        "options", {"--config-url", "http://127.0.0.1:" + std::to_string(port) + "/cfg", "--app-version",
                    "v9.9", "--platform", "android", "--network", "off", "--press", "cancel"});
    while (!server.is_running()) std::this_thread::yield();
    // The wait above makes sure that stop() meets a running server; otherwise the join could wait
    // for one that begins to listen later.
    server.stop();
    serving.join();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(query, "v9.9");
    EXPECT_EQ(run.log, RoadThen({"I Server config ok.  hostServerIP=http://127.0.0.1:9/root "}));
}

TEST(PlayerRun, AConfigurationAnswerCannotForgeLogLines) {
    httplib::Server server;
    server.Get("/cfg", [&](const httplib::Request&, httplib::Response& response) {
        // The line break tries to start a log line of its own, and the escape sequence would clear
        // a terminal.
        response.set_content("1|http://a/\nE forged error line\x1b[2J", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const RunResult run =
        RunPlayer("forged", {"--config-url", "http://127.0.0.1:" + std::to_string(port) + "/cfg", "--network",
                             "off", "--press", "cancel"});
    while (!server.is_running()) std::this_thread::yield();
    server.stop();
    serving.join();
    EXPECT_EQ(run.status, 0);
    // The text behind the break gets its own "I " in front, so it cannot pass for an error line,
    // and the escape byte is written out as the four characters \x1b.
    const Lines expected =
        RoadThen({"I Server config ok.  hostServerIP=http://a/", "I E forged error line\\x1b[2J "});
    EXPECT_EQ(run.log, expected);
    // Headless adds the loading screen's box, and nothing the answer forged.
    Lines output = expected;
    output.insert(output.end(), {"B 网络异常,请检查网络状态", "C [重试] [退出游戏]", "> 退出游戏"});
    // The whole output is compared here, unfiltered, so a forged line could not slip through as a
    // screen line.
    EXPECT_EQ(SplitLines(run.output), output);
}

TEST(PlayerRun, RefusalQuitsAndAFailedInitialisationWaits) {
    const RunResult refused = RunPlayer("refused", {"--agreement", "refuse"});
    EXPECT_EQ(refused.status, 0) << "the system asked to quit";
    // The first seven entries end with "onInitSuccess". After the refusal neither the line that
    // turns crash reporting on nor the start of loading may follow.
    Lines expected(Road.begin(), Road.begin() + 7);
    expected.push_back("E FerrowSdk onAcceptAgreement =False");
    EXPECT_EQ(refused.log, expected);

    const RunResult failed = RunPlayer("init-failed", {"--sdk-init", "fail", "--quit-after", "1"});
    EXPECT_EQ(failed.status, QuitAfterRanOut) << "no quit was asked for";
    // Six entries end with "init ok": the success callback is missing, and the player waits until
    // its second is over.
    EXPECT_EQ(failed.log, Lines(Road.begin(), Road.begin() + 6));
}

TEST(PlayerRun, CrashOfAnEarlierRunIsSentOnlyAfterTheAgreement) {
    const fs::path spool = RunFolder("crash") / "data" / "crashreports";
    fs::remove_all(RunFolder("crash"));
    fs::create_directories(spool);
    // Planted before the first start, as if an earlier run had crashed. Both runs below use fresh
    // = false, or RunPlayer would delete it.
    const fs::path report = spool / "fatal-1-1.crash";
    std::ofstream(report) << "signal 11 SIGSEGV\n./veldmark(+0x1234)[0x5555]\n";

    const RunResult refused = RunPlayer("crash", {"--agreement", "refuse"}, false);
    EXPECT_EQ(refused.status, 0);
    EXPECT_TRUE(fs::exists(report)) << "reporting is off until the agreement";

    // Same folder, now with the agreement given by default. The network setting just brings up the
    // box whose cancel button ends the run.
    const RunResult accepted = RunPlayer("crash", {"--network", "off", "--press", "cancel"}, false);
    EXPECT_EQ(accepted.status, 0);
    EXPECT_FALSE(fs::exists(report));
    // No other file may be left either. The folder itself has to stay, since is_empty throws for a
    // path that does not exist.
    EXPECT_TRUE(fs::is_empty(spool)) << "uploaded to the embedded endpoint";
}

TEST(PlayerRun, KeyScriptOpensTheConsoleWithBackQuoteAndRunsACommand) {
    // The key script must exist before the player starts, so the folder is cleared here and
    // RunPlayer is told to keep it.
    fs::remove_all(RunFolder("console"));
    fs::create_directories(RunFolder("console"));
    const fs::path keys = RunFolder("console") / "keys.txt";
    std::ofstream(keys) << "`\nhelp<return>\n";
    // Neither --press nor --quit-after is given: the end of the script is what ends this run.
    const RunResult run = RunPlayer("console", {"--network", "off", "--keys", keys.string()}, false);
    EXPECT_EQ(run.status, 0) << "the player quits when the script is played";
    EXPECT_NE(run.output.find("+- Console -"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("|> help "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("|Commands: help "), std::string::npos) << run.output;

    const fs::path none = RunFolder("console-missing") / "none";
    // A script that cannot be opened gives 1, apart from 2 for a bad command line and 3 for
    // --quit-after.
    const RunResult missing = RunPlayer("console-missing", {"--keys", none.string()});
    EXPECT_EQ(missing.status, 1);
}

TEST(PlayerRun, KeyScriptWaitsForTextsOnTheScreenAndPressesTheBoxButtons) {
    fs::remove_all(RunFolder("box-keys"));
    fs::create_directories(RunFolder("box-keys"));
    const fs::path keys = RunFolder("box-keys") / "keys.txt";
    // The log shows on the screen too; Tab chooses the cancel button.
    std::ofstream(keys) << "<wait-for Server config ok>\n<wait-for 退出游戏>\n<wait 0.3>\n<tab>\n<return>\n";
    const RunResult run = RunPlayer("box-keys", {"--network", "off", "--keys", keys.string()}, false);
    EXPECT_EQ(run.status, 0) << "cancel quits the game";
    // The chosen button is printed in the same form as with --press.
    EXPECT_NE(run.output.find("\n> 退出游戏\n"), std::string::npos) << run.output;
    // The last screen follows: the loading screen with its box.
    const size_t screen = run.output.find("\n┌─");
    ASSERT_NE(screen, std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[ 重试 ]    [ 退出游戏 ]", screen), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("←/→ or Tab choose, Enter presses", screen), std::string::npos) << run.output;
}

TEST(PlayerRun, SdkDemoOpensTheSampleScreenInsteadOfTheLauncher) {
    fs::remove_all(RunFolder("sdk-demo"));
    fs::create_directories(RunFolder("sdk-demo"));
    const fs::path keys = RunFolder("sdk-demo") / "keys.txt";
    // Login by a tap on its box, home by Tab and Enter, then login by keys.
    std::ofstream(keys) << "\n\n<tap 5 3>\n\n\n<tab><return>\n\n<tab><return>\n\n\n";
    const RunResult run = RunPlayer("sdk-demo", {"--sdk-demo", "--keys", keys.string()}, false);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("|Home "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("|Logout "), std::string::npos) << "the waiting view hides the actions";
    EXPECT_NE(run.output.find("onLoginSuccess\n name:stand-in\n token:t-10001\n uid:10001"),
              std::string::npos)
        << run.output;
    // One single line: nothing of Road was logged, and the login result shown on the screen did
    // not reach the log.
    EXPECT_EQ(run.log, (Lines{"I setReceiverObjectName SdkDemo"})) << "no launcher, and the token stays out";
}

// The player on a pseudo-terminal, driven by what it draws.
// With `inShell`, an interactive bash with job control runs on the terminal
// and starts the player as its job (Ctrl-Z, fg); else the player runs on
// the terminal by itself.
class TerminalPlayer {
public:
    // When the terminal cannot be had, m_Pid stays -1 and Started() tells the test.
    explicit TerminalPlayer(const std::string& name, bool inShell = false) {
        const fs::path folder = RunFolder(name);
        fs::remove_all(folder);
        // O_NOCTTY keeps the new terminal from becoming the controlling one of the test process.
        m_Master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_Master < 0 || grantpt(m_Master) != 0 || unlockpt(m_Master) != 0) return;
        // Copied at once, because ptsname returns a buffer that a later call may overwrite.
        const std::string slave = ptsname(m_Master);
        // Sized before the child starts, so that the first drawing already has 80 columns.
        Resize(24, 80);

        Lines player = {VELDMARK_PLAYER, "--network", "off", "--data-dir", (folder / "data").string()};
        Lines all = inShell ? Lines{"/bin/bash", "--norc", "--noprofile", "-i"} : player;
        std::vector<char*> argv;
        for (auto& argument : all) argv.push_back(argument.data());
        argv.push_back(nullptr);
        // Fixed so that the tests can wait for a known prompt and known escape sequences. The
        // inherited variables of the same names are left out below, or the child would get two of
        // each.
        Lines environment = {"PS1=shell$ ", "HISTFILE=/dev/null", "TERM=xterm"};
        for (char** variable = environ; *variable; ++variable) {
            const std::string_view text = *variable;
            if (!text.starts_with("PS1=") && !text.starts_with("HISTFILE=") && !text.starts_with("TERM="))
                environment.emplace_back(text);
        }
        // Collected after the list is complete; adding a string later could move the others and
        // leave the pointers dangling.
        std::vector<char*> envp;
        for (auto& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In a session of its own the shell gets the terminal as its
        // controlling one, which job control needs.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (inShell) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        // Opened without O_NOCTTY: the shell leads a new session without a terminal, so on Linux
        // this open makes it the controlling one.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, slave.c_str(), O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
        // An interactive bash writes its prompt and job messages to standard error, and the tests
        // wait for both. Without a shell, the player's errors stay with those of the test.
        if (inShell) posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
        // If the child held the master side too, closing it in the test would not hang up the
        // terminal.
        posix_spawn_file_actions_addclose(&actions, m_Master);
        if (posix_spawn(&m_Pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) m_Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        // The player is typed in as a command. Quotes keep paths with spaces in one piece, and
        // "\r" is what the Enter key sends.
        if (inShell && m_Pid > 0) {
            std::string line;
            for (const std::string& argument : player) line += "'" + argument + "' ";
            Type(line + "\r");
        }
    }
    // The terminal's new size; its foreground job is told (SIGWINCH).
    void Resize(int rows, int columns) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        // Set on the master side; the system passes the signal on to the foreground job.
        ioctl(m_Master, TIOCSWINSZ, &size);
    }
    // What was shown since the last match.
    std::string Unseen() const { return m_Shown.substr(m_Seen); }
    ~TerminalPlayer() {
        // The same call reaps a player that has already ended; 0 means that it still runs and has
        // to be killed.
        if (m_Pid > 0 && waitpid(m_Pid, nullptr, WNOHANG) == 0) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
        if (m_Master >= 0) close(m_Master);
    }

    bool Started() const { return m_Pid > 0; }
    void Type(const std::string& keys) {
        // On a short write the ASSERT leaves this method alone; the test goes on and fails at its
        // next wait.
        ASSERT_EQ(write(m_Master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Reads what the player draws until `text` shows after the last match;
    // false after 20 seconds without it.
    bool WaitFor(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            // The search starts behind the last match, so a text drawn earlier does not count
            // twice. Reads may cut a text in two, but they are joined in m_Shown before the next
            // search.
            if (const size_t at = m_Shown.find(text, m_Seen); at != std::string::npos) {
                m_Seen = at + text.size();
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd ready{m_Master, POLLIN, 0};
            char buffer[4096];
            // Waits at most 100 ms, so the deadline is looked at even when nothing is drawn.
            if (poll(&ready, 1, 100) == 1) {
                const ssize_t got = read(m_Master, buffer, sizeof buffer);
                // The other side of the terminal is closed, so nothing more can come and waiting
                // on is pointless.
                if (got <= 0) return false;
                m_Shown.append(buffer, static_cast<size_t>(got));
            }
        }
    }
    // The exit status, or -1 when the player does not stop within 20 seconds.
    int Wait() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        char buffer[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
                // Already reaped; the destructor must not wait for this id or signal it again.
                m_Pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            // Keep draining so the player never blocks on a full terminal.
            pollfd ready{m_Master, POLLIN, 0};
            // What is read here is dropped and does not show in Shown(). The sleep keeps the loop
            // from spinning once the terminal is closed and poll returns at once.
            if (poll(&ready, 1, 10) != 1 || read(m_Master, buffer, sizeof buffer) <= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    const std::string& Shown() const { return m_Shown; }

private:
    int m_Master = -1;
    pid_t m_Pid = -1;
    std::string m_Shown;
    // Offset in m_Shown just behind the last match.
    size_t m_Seen = 0;
};

TEST(PlayerRun, TerminalKeysGoToTheConsoleWhileItIsOpenAndToTheLoadingScreenOtherwise) {
    TerminalPlayer player("terminal");
    ASSERT_TRUE(player.Started());
    ASSERT_TRUE(player.WaitFor("Enter presses")) << "the box of the missing network:\n" << player.Shown();
    player.Type("`");
    ASSERT_TRUE(player.WaitFor("+- Console -")) << player.Shown();
    // Enter submits here instead of pressing the box's button.
    player.Type("he\t");
    ASSERT_TRUE(player.WaitFor("|help ")) << "completed:\n" << player.Shown();
    player.Type("\r");
    ASSERT_TRUE(player.WaitFor("|Commands: help ")) << player.Shown();
    player.Type("`");
    // The hint matched at the start is used up, so this one proves that the box was drawn again
    // after the console closed.
    ASSERT_TRUE(player.WaitFor("Enter presses")) << "closed:\n" << player.Shown();
    // Tab chooses the cancel button, Enter presses it: the game quits.
    player.Type("\t\r");
    EXPECT_EQ(player.Wait(), 0);
}

TEST(PlayerRun, StoppedAndContinuedInAShellThePlayerTakesTheTerminalBackAndEndsCleanly) {
    if (!fs::exists("/bin/bash")) GTEST_SKIP() << "no bash for job control";
    TerminalPlayer shell("job-control", true);
    ASSERT_TRUE(shell.Started());
    ASSERT_TRUE(shell.WaitFor("Enter presses")) << shell.Shown();

    // Resized: drawn again at once at the new width, the console included.
    shell.Type("`");
    ASSERT_TRUE(shell.WaitFor("+- Console -")) << shell.Shown();
    shell.Resize(12, 60);
    // The top border for 60 columns: two corners and 58 dashes. It is built as a string because a
    // dash takes several bytes in UTF-8.
    std::string border = "┌";
    for (int i = 0; i < 58; ++i) border += "─";
    // "+- Console " has 11 characters, so 11 + 48 + 1 = 60. A line for 80 columns has 68 dashes
    // and does not match.
    ASSERT_TRUE(shell.WaitFor("+- Console " + std::string(48, '-') + "+")) << shell.Unseen();
    shell.Type("`");
    ASSERT_TRUE(shell.WaitFor(border + "┐")) << shell.Unseen();

    // Ctrl-Z gives the terminal back before the player stops.
    shell.Type("\x1a");
    // This sequence shows the cursor again. Matches move forward, so it must come before the
    // shell's "Stopped".
    ASSERT_TRUE(shell.WaitFor("\x1b[?25h")) << shell.Unseen();
    ASSERT_TRUE(shell.WaitFor("Stopped")) << shell.Unseen();
    ASSERT_TRUE(shell.WaitFor("shell$ ")) << shell.Unseen();
    // Continued, it takes the terminal again, redraws all of it, and a key
    // counts at once without Enter: Tab chooses the cancel button.
    shell.Type("fg\r");
    // Clears the whole screen, the sign that the player does not rely on what was drawn before the
    // stop.
    ASSERT_TRUE(shell.WaitFor("\x1b[2J")) << shell.Unseen();
    ASSERT_TRUE(shell.WaitFor("Enter presses")) << shell.Unseen();
    shell.Type("\t");
    // The sequence in front turns on reverse video, which marks the chosen button.
    ASSERT_TRUE(shell.WaitFor("\x1b[7m[ 退出游戏 ]")) << shell.Unseen();

    // Ctrl-C ends it with 130 and leaves the terminal as it found it.
    shell.Type("\x03");
    ASSERT_TRUE(shell.WaitFor("shell$ ")) << shell.Unseen();
    shell.Type("echo status=$?; stty -a\r");
    // The echo of the typed command holds "status=$?", so this text can come from its result
    // alone.
    ASSERT_TRUE(shell.WaitFor("status=130")) << shell.Unseen();
    // The next prompt tells that stty has finished and its whole output is in Shown().
    ASSERT_TRUE(shell.WaitFor("shell$ ")) << shell.Unseen();
    const std::string modes = shell.Shown().substr(shell.Shown().rfind("status=130"));
    for (const std::string mode : {"icanon", "echo", "icrnl", "ixon"}) {
        // stty writes a mode that is off with a minus in front, such as "-icanon". Asking for
        // white space or an edge on both sides rejects that, and keeps "echo" from matching
        // "echoe".
        EXPECT_TRUE(std::regex_search(modes, std::regex("(^|\\s)" + mode + "(\\s|$)"))) << mode << " in\n"
                                                                                        << modes;
    }
    shell.Type("exit\r");
    // "exit" hands on the status of the last command, the stty above.
    EXPECT_EQ(shell.Wait(), 0);
}

// The embedded server's port, read from the log once the configuration
// answer came; 0 when it does not come within 20 seconds.
int EmbeddedPort(const fs::path& logFile) {
    // The slash behind the digits makes sure that the number was written in full when the log is
    // read halfway.
    const std::regex port("hostServerIP=http://127\\.0\\.0\\.1:([0-9]+)/");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        std::smatch match;
        // A named string, because the match refers into it until the number is converted.
        const std::string log = ReadFile(logFile);
        if (std::regex_search(log, match, port)) return std::stoi(match[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

// A local client that sends a request's start and then one byte every 100
// ms for up to 30 seconds, until the server ends the connection.
void Trickle(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // No blank line ends the headers, so the request stays unfinished and the value of X-Slow
        // grows with each byte sent.
        const std::string head = "POST /crash HTTP/1.1\r\nHost: a\r\nX-Slow: ";
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        for (int i = 0; i < 300; ++i) {
            pollfd ready{fd, POLLIN, 0};
            // The poll is also the pause between two bytes: 300 rounds of 100 ms make the 30
            // seconds. Something to read means an answer or a closed connection. MSG_NOSIGNAL
            // turns a broken connection into an error instead of a signal that would kill the
            // test.
            if (::poll(&ready, 1, 100) == 1 || ::send(fd, "x", 1, MSG_NOSIGNAL) != 1) break;
        }
    }
    ::close(fd);
}

TEST(PlayerRun, QuittingEndsThePlayerWhileALocalClientTricklesARequest) {
    struct Case {
        const char* name;
        Lines arguments;
        int signal;  // sent once the request trickles, 0 for none
        int status;
    };
    // The expected codes follow the shell's custom of 128 plus the signal: 130 for SIGINT, which
    // is 2, and 143 for SIGTERM, which is 15.
    const Case cases[] = {
        {"quit-after", {"--quit-after", "3"}, 0, QuitAfterRanOut},
        {"interrupt", {"--network", "off"}, SIGINT, 130},
        {"terminate", {"--network", "off"}, SIGTERM, 143},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept outside the callback, so that the client goes on trickling while RunPlayer waits
        // for the player's end.
        std::thread client;
        std::chrono::steady_clock::time_point asked;
        const RunResult run = RunPlayer(std::string("trickle-") + c.name, c.arguments, true,
                                        [&](pid_t pid, const fs::path& log) {
                                            const int port = EmbeddedPort(log);
                                            // Leaves just the callback; the thread is then not
                                            // started, hence the check with joinable() below.
                                            ASSERT_NE(port, 0) << "no configuration answer";
                                            client = std::thread(Trickle, port);
                                            // Time for the client to connect and send the start of
                                            // its request before the player is asked to stop.
                                            std::this_thread::sleep_for(std::chrono::milliseconds(300));
                                            if (c.signal) kill(pid, c.signal);
                                            // For --quit-after nothing is sent; what remains of
                                            // its 3 seconds then counts towards the limit below.
                                            asked = std::chrono::steady_clock::now();
                                        });
        // Measured before the join, which may have to wait for the client.
        const auto took = std::chrono::steady_clock::now() - asked;
        if (client.joinable()) client.join();
        EXPECT_EQ(run.status, c.status);
        // The limit lies well below the client's 30 seconds, so a player that waits for the client
        // to give up fails here.
        EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(took).count(), 8);
    }
}

TEST(PlayerRun, ALogFileThatCannotBeWrittenFailsWithTheReason) {
    // Below a regular file: no user, root included, can make it.
    const fs::path folder = RunFolder("log-unwritable");
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "file") << "x";
    const std::string log = (folder / "file" / "engine.log").string();
    const std::string errors = (folder / "errors.txt").string();
    // Goes through a shell to catch standard error, which RunPlayer does not redirect; RunPlayer
    // also passes a log path of its own.
    const std::string line = std::string(VELDMARK_PLAYER) + " --headless --quit-after 1 --data-dir '" +
                             (folder / "data").string() + "' --log '" + log + "' 2>'" + errors + "'";
    // system() returns a wait status, which has to be taken apart like that of waitpid.
    const int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The whole of standard error is compared, so the message must come once and alone.
    EXPECT_EQ(ReadFile(errors), "veldmark: cannot write the log file " + log + ": Not a directory\n");
}

TEST(PlayerRun, BadCommandLineFailsWithUsageAndVersionPrintsTheVersion) {
    const RunResult run = RunPlayer("bad", {"--platform", "amiga"});
    // 2 marks a command line that could not be understood, and nothing is logged then.
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.log.empty());

    const RunResult version = RunPlayer("version", {"--version"});
    EXPECT_EQ(version.status, 0);
    // regex_match covers the whole output, so the version line must stand alone even though
    // RunPlayer also passes --headless and --log.
    EXPECT_TRUE(std::regex_match(version.output, std::regex("veldmark [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.output;
    EXPECT_TRUE(version.log.empty()) << "nothing runs";
}

}  // namespace

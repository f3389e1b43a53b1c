#include <gtest/gtest.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

extern char** environ;

namespace {

struct RunResult {
    int status = -1;  // exit status, or -1 when killed or not started
    Lines log;        // the --log file
    std::string output;
};

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Lines SplitLines(const std::string& text) {
    Lines lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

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
    std::vector<char*> argv;
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    RunResult run;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    if (during) during(pid, logFile);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the player did not stop";
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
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

TEST(PlayerRun, EmbeddedDefaultRunsTheRoadToThePackageFlow) {
    // Without network the boot controller's box waits; cancel quits.
    const RunResult run = RunPlayer("embedded", {"--network", "off", "--press", "cancel"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(WithoutPorts(run.log),
              RoadThen({"I Server config ok.  hostServerIP=http://127.0.0.1:PORT/content "}));
    // Headless prints the same lines.
    EXPECT_EQ(SplitLines(run.output), run.log);
}

TEST(PlayerRun, NetworkOnReachesThePackageFlowAndQuitsWhenAsked) {
    const RunResult run = RunPlayer("network-on", {"--quit-after", "2"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(WithoutPorts(run.log),
              RoadThen({"I Server config ok.  hostServerIP=http://127.0.0.1:PORT/content "}));
}

TEST(PlayerRun, ContentRootWithoutConfigUrlIsWhatTheEmbeddedEndpointAnswers) {
    const RunResult run = RunPlayer("content-root", {"--content-root", "http://127.0.0.1:9/cdn/", "--network",
                                                     "off", "--press", "cancel"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.log, RoadThen({"I Server config ok.  hostServerIP=http://127.0.0.1:9/cdn/ "}));
}

TEST(PlayerRun, OptionsReachTheConfigurationRequest) {
    httplib::Server server;
    std::string query;
    server.Get("/cfg", [&](const httplib::Request& request, httplib::Response& response) {
        query = request.get_param_value("appVersion");
        response.set_content("1|http://127.0.0.1:9/root", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    const RunResult run = RunPlayer(
        "options", {"--config-url", "http://127.0.0.1:" + std::to_string(port) + "/cfg", "--app-version",
                    "v9.9", "--platform", "android", "--network", "off", "--press", "cancel"});
    while (!server.is_running()) std::this_thread::yield();
    server.stop();
    serving.join();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(query, "v9.9");
    EXPECT_EQ(run.log, RoadThen({"I Server config ok.  hostServerIP=http://127.0.0.1:9/root "}));
}

TEST(PlayerRun, AConfigurationAnswerCannotForgeLogLines) {
    httplib::Server server;
    server.Get("/cfg", [&](const httplib::Request&, httplib::Response& response) {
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
    const Lines expected =
        RoadThen({"I Server config ok.  hostServerIP=http://a/", "I E forged error line\\x1b[2J "});
    EXPECT_EQ(run.log, expected);
    EXPECT_EQ(SplitLines(run.output), expected);
}

TEST(PlayerRun, RefusalQuitsAndAFailedInitialisationWaits) {
    const RunResult refused = RunPlayer("refused", {"--agreement", "refuse"});
    EXPECT_EQ(refused.status, 0) << "the system asked to quit";
    Lines expected(Road.begin(), Road.begin() + 7);
    expected.push_back("E FerrowSdk onAcceptAgreement =False");
    EXPECT_EQ(refused.log, expected);

    const RunResult failed = RunPlayer("init-failed", {"--sdk-init", "fail", "--quit-after", "1"});
    EXPECT_EQ(failed.status, 0);
    EXPECT_EQ(failed.log, Lines(Road.begin(), Road.begin() + 6));
}

TEST(PlayerRun, CrashOfAnEarlierRunIsSentOnlyAfterTheAgreement) {
    const fs::path spool = RunFolder("crash") / "data" / "crashreports";
    fs::remove_all(RunFolder("crash"));
    fs::create_directories(spool);
    const fs::path report = spool / "fatal-1-1.crash";
    std::ofstream(report) << "signal 11 SIGSEGV\n./veldmark(+0x1234)[0x5555]\n";

    const RunResult refused = RunPlayer("crash", {"--agreement", "refuse"}, false);
    EXPECT_EQ(refused.status, 0);
    EXPECT_TRUE(fs::exists(report)) << "reporting is off until the agreement";

    const RunResult accepted = RunPlayer("crash", {"--network", "off", "--press", "cancel"}, false);
    EXPECT_EQ(accepted.status, 0);
    EXPECT_FALSE(fs::exists(report));
    EXPECT_TRUE(fs::is_empty(spool)) << "uploaded to the embedded endpoint";
}

TEST(PlayerRun, KeyScriptOpensTheConsoleWithBackQuoteAndRunsACommand) {
    fs::remove_all(RunFolder("console"));
    fs::create_directories(RunFolder("console"));
    const fs::path keys = RunFolder("console") / "keys.txt";
    std::ofstream(keys) << "`\nhelp<return>\n";
    const RunResult run = RunPlayer("console", {"--network", "off", "--keys", keys.string()}, false);
    EXPECT_EQ(run.status, 0) << "the player quits when the script is played";
    EXPECT_NE(run.output.find("+- Console -"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("|> help "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("|Commands: help "), std::string::npos) << run.output;

    const fs::path none = RunFolder("console-missing") / "none";
    const RunResult missing = RunPlayer("console-missing", {"--keys", none.string()});
    EXPECT_EQ(missing.status, 1);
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
    EXPECT_EQ(run.log, (Lines{"I setReceiverObjectName SdkDemo"})) << "no launcher, and the token stays out";
}

// The player on a pseudo-terminal, driven by what it draws.
class TerminalPlayer {
public:
    explicit TerminalPlayer(const std::string& name) {
        const fs::path folder = RunFolder(name);
        fs::remove_all(folder);
        m_Master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_Master < 0 || grantpt(m_Master) != 0 || unlockpt(m_Master) != 0) return;
        const std::string slave = ptsname(m_Master);
        const int terminal = open(slave.c_str(), O_RDWR | O_NOCTTY);
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 80;
        ioctl(terminal, TIOCSWINSZ, &size);
        close(terminal);

        Lines all = {VELDMARK_PLAYER, "--network", "off", "--data-dir", (folder / "data").string()};
        std::vector<char*> argv;
        for (auto& argument : all) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, slave.c_str(), O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, m_Master);
        if (posix_spawn(&m_Pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~TerminalPlayer() {
        if (m_Pid > 0 && waitpid(m_Pid, nullptr, WNOHANG) == 0) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
        if (m_Master >= 0) close(m_Master);
    }

    bool Started() const { return m_Pid > 0; }
    void Type(const std::string& keys) {
        ASSERT_EQ(write(m_Master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Reads what the player draws until `text` shows after the last match;
    // false after 20 seconds without it.
    bool WaitFor(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            if (const size_t at = m_Shown.find(text, m_Seen); at != std::string::npos) {
                m_Seen = at + text.size();
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd ready{m_Master, POLLIN, 0};
            char buffer[4096];
            if (poll(&ready, 1, 100) == 1) {
                const ssize_t got = read(m_Master, buffer, sizeof buffer);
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
                m_Pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            // Keep draining so the player never blocks on a full terminal.
            pollfd ready{m_Master, POLLIN, 0};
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
    ASSERT_TRUE(player.WaitFor("Enter presses")) << "closed:\n" << player.Shown();
    // Tab chooses the cancel button, Enter presses it: the game quits.
    player.Type("\t\r");
    EXPECT_EQ(player.Wait(), 0);
}

// The embedded server's port, read from the log once the configuration
// answer came; 0 when it does not come within 20 seconds.
int EmbeddedPort(const fs::path& logFile) {
    const std::regex port("hostServerIP=http://127\\.0\\.0\\.1:([0-9]+)/");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        std::smatch match;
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
        const std::string head = "POST /crash HTTP/1.1\r\nHost: a\r\nX-Slow: ";
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        for (int i = 0; i < 300; ++i) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 100) == 1 || ::send(fd, "x", 1, MSG_NOSIGNAL) != 1) break;
        }
    }
    ::close(fd);
}

TEST(PlayerRun, QuittingEndsThePlayerWhileALocalClientTricklesARequest) {
    struct Case {
        const char* name;
        Lines arguments;
        bool interrupt;
        int status;
    };
    const Case cases[] = {
        {"quit-after", {"--quit-after", "3"}, false, 0},
        {"interrupt", {"--network", "off"}, true, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::thread client;
        std::chrono::steady_clock::time_point asked;
        const RunResult run = RunPlayer(std::string("trickle-") + c.name, c.arguments, true,
                                        [&](pid_t pid, const fs::path& log) {
                                            const int port = EmbeddedPort(log);
                                            ASSERT_NE(port, 0) << "no configuration answer";
                                            client = std::thread(Trickle, port);
                                            std::this_thread::sleep_for(std::chrono::milliseconds(300));
                                            if (c.interrupt) kill(pid, SIGINT);
                                            asked = std::chrono::steady_clock::now();
                                        });
        const auto took = std::chrono::steady_clock::now() - asked;
        if (client.joinable()) client.join();
        EXPECT_EQ(run.status, c.status);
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
    const std::string line = std::string(VELDMARK_PLAYER) + " --headless --quit-after 1 --data-dir '" +
                             (folder / "data").string() + "' --log '" + log + "' 2>'" + errors + "'";
    const int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFile(errors), "veldmark: cannot write the log file " + log + ": Not a directory\n");
}

TEST(PlayerRun, BadCommandLineFailsWithUsage) {
    const RunResult run = RunPlayer("bad", {"--platform", "amiga"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.log.empty());
}

}  // namespace

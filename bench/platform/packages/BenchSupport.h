/*
 * Gives benchmarks scratch folders, repeatable payloads, a local HTTP server to download from, a
 * timed curl client and readings of this process's memory. StaticServer joins most of the helpers:
 * it looks for nginx, writes a configuration into a TempDir, spawns the program on a free port and
 * polls until a connection succeeds, falling back to an in-process server otherwise. RunCurl is
 * the client side and uses the same Spawn and Wait pair. For a memory figure, call
 * ResetPeakResident before the measured work and PeakResidentBytes after it.
 */
#pragma once

// Shared pieces of the package benchmarks: temporary folders, payload bytes,
// a static file server on 127.0.0.1, child processes, resident memory.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#ifdef VELDMARK_BENCH_HAVE_PACKAGES
#include "platform/packages/AssetPackages.h"
#endif

extern char** environ;

namespace PackagesBench {

namespace fs = std::filesystem;

inline double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A folder below the temporary directory, removed with its content.
class TempDir {
public:
    explicit TempDir(const std::string& name) {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a mutable
        // string that ends with them; afterwards it holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / (name + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        m_Path = pattern;
    }
    ~TempDir() {
        // The error_code overload keeps the destructor from throwing when something cannot be
        // removed; the failure is ignored.
        std::error_code ec;
        fs::remove_all(m_Path, ec);
    }
    // A copy would remove the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& Path() const { return m_Path; }

private:
    fs::path m_Path;
};

// Incompressible bytes, different for every seed.
inline std::vector<uint8_t> RandomBytes(size_t size, uint64_t seed) {
    std::vector<uint8_t> bytes(size);
    uint64_t state = seed * 0x9e3779b97f4a7c15ull + 1;
    for (size_t i = 0; i < size; i += 8) {
        state += 0x9e3779b97f4a7c15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        // Low byte first, so the same seed gives the same bytes on any byte order. The second
        // condition cuts the last block: with size 10, the round at i = 8 writes only two bytes.
        for (size_t b = 0; b < 8 && i + b < size; ++b) bytes[i + b] = static_cast<uint8_t>(z >> (8 * b));
    }
    return bytes;
}

inline std::string FindProgram(const std::string& name) {
    // Fixed folders instead of PATH, which may leave out the sbin ones. The first executable match
    // wins, and an empty string means not found.
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/sbin", "/usr/local/bin"}) {
        fs::path candidate = fs::path(dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

// Starts a program with its output going to `logFile`; the process id.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::string& logFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // O_APPEND keeps earlier output when several runs share one log, as repeated nginx attempts
    // do.
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // File actions run in the order they were added, so stderr is duplicated from a stdout that
    // already points to the log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // There is no PATH search here, so argv[0] must be a path such as FindProgram returns. Errors
    // come back as the return value, and the caller has to Wait for the child to reap it.
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

// Exit status of a finished child, -1 when it was killed.
inline int Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The port in the zeroed address is 0, which lets the kernel choose one; getsockname then reads
// the choice. Closing the socket releases the port, so another process may take it before the
// caller binds.
inline int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// A completed TCP connection counts as ready; no HTTP request is sent.
inline bool Accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Serves a folder at http://127.0.0.1:PORT/: nginx with a generated
// configuration when it is installed, else the project's own cpp-httplib
// server in this process.
class StaticServer {
public:
    explicit StaticServer(const fs::path& root) : m_Prefix("bench-nginx") {
        // Setting the variable to any value, even an empty one, selects the in-process server.
        std::string nginx = std::getenv("VELDMARK_BENCH_NO_NGINX") ? "" : FindProgram("nginx");
        if (!nginx.empty()) {
            // A failed attempt leaves m_Pid at -1, so the loop tries again with a new port, five
            // times at most.
            for (int attempt = 0; attempt < 5 && m_Pid < 0; ++attempt) StartNginx(nginx, root);
        }
        if (m_Pid < 0) StartOwn(root);
    }
    ~StaticServer() {
        // Both servers end here, before the members are destroyed, so nginx is gone when m_Prefix
        // removes its folder. stop() lets the listening thread return; destroying a thread that
        // was not joined would terminate the process.
        if (m_Pid > 0) {
            kill(m_Pid, SIGTERM);
            Wait(m_Pid);
        }
        if (m_Own) {
            m_Own->stop();
            m_Thread.join();
        }
    }
    StaticServer(const StaticServer&) = delete;
    StaticServer& operator=(const StaticServer&) = delete;

    std::string Url(const std::string& path = "") const {
        return "http://127.0.0.1:" + std::to_string(m_Port) + path;
    }
    const std::string& Kind() const { return m_Kind; }

private:
    void StartNginx(const std::string& nginx, const fs::path& root) {
        const fs::path prefix = m_Prefix.Path();
        const int port = FreePort();
        std::ofstream conf(prefix / "nginx.conf");
        // As root the workers would run as nobody, who cannot enter a 0700
        // temporary folder.
        if (geteuid() == 0) conf << "user root;\n";
        // With the daemon off, nginx stays in the foreground and the spawned process id is the
        // master itself, the one the destructor signals and waits for.
        conf << "daemon off;\nworker_processes 4;\npid " << (prefix / "nginx.pid").string() << ";\nerror_log "
             << (prefix / "error.log").string()
             << " warn;\nevents { worker_connections 1024; }\n"
                "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n  keepalive_requests 100000;\n"
                "  default_type application/octet-stream;\n  client_body_temp_path "
             << (prefix / "body").string() << ";\n  server {\n    listen 127.0.0.1:" << port << ";\n    root "
             << root.string() << ";\n  }\n}\n";
        // Flushes the configuration to disk before nginx reads it.
        conf.close();
        pid_t pid = Spawn({nginx, "-e", (prefix / "error.log").string(), "-p", prefix.string() + "/", "-c",
                           (prefix / "nginx.conf").string()},
                          (prefix / "stdout.log").string());
        // Up to 500 polls with 10 ms pauses, so roughly five seconds per attempt.
        for (int i = 0; i < 500; ++i) {
            if (Accepts(port)) {
                m_Pid = pid;
                m_Port = port;
                m_Kind = "nginx";
                return;
            }
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) return;  // port taken meanwhile: try another
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Still running but not accepting: kill and reap it, leaving m_Pid at -1 for the next
        // attempt.
        kill(pid, SIGKILL);
        Wait(pid);
    }
    void StartOwn(const fs::path& root) {
        m_Own = std::make_unique<httplib::Server>();
        m_Own->set_mount_point("/", root.string());
        m_Own->new_task_queue = [] { return new httplib::ThreadPool(16); };
        // Binding first makes the port known before the thread starts; listen_after_bind blocks,
        // hence the thread of its own.
        m_Port = m_Own->bind_to_any_port("127.0.0.1");
        m_Thread = std::thread([this] { m_Own->listen_after_bind(); });
        while (!m_Own->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_Kind = "cpp-httplib";
    }

    TempDir m_Prefix;
    pid_t m_Pid = -1;
    int m_Port = 0;
    std::string m_Kind;
    std::unique_ptr<httplib::Server> m_Own;
    std::thread m_Thread;
};

// `curl --parallel --parallel-max 10` fetching every URL into `folder`;
// the wall time in seconds. Throws when curl fails.
inline double RunCurl(const std::vector<std::string>& urls, const fs::path& folder) {
    static const std::string curl = FindProgram("curl");
    if (curl.empty()) throw std::runtime_error("curl is not installed");
    fs::create_directories(folder);
    const fs::path config = folder / "curl.config";
    {
        std::ofstream out(config);
        // Files are named by position in the list, so the third URL ends up in `folder/2`.
        for (size_t i = 0; i < urls.size(); ++i)
            out << "url = \"" << urls[i] << "\"\noutput = \"" << (folder / std::to_string(i)).string()
                << "\"\n";
    }
    const fs::path log = folder / "curl.log";
    const auto start = std::chrono::steady_clock::now();
    // With --fail, an HTTP error status counts as a failure instead of its error page being saved
    // as a download. --show-error keeps messages despite --silent, and they reach the log quoted
    // in the exception below.
    pid_t pid = Spawn({curl, "--parallel", "--parallel-max", "10", "--silent", "--show-error", "--fail",
                       "--config", config.string()},
                      log.string());
    const int status = Wait(pid);
    const double seconds = Seconds(std::chrono::steady_clock::now() - start);
    if (status != 0) {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        throw std::runtime_error("curl failed (" + std::to_string(status) + "): " + text.str());
    }
    return seconds;
}

// Resident set size of this process in bytes: now, and the peak since the
// last ResetPeakResident.
inline int64_t ReadStatusKiB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    // The colon makes the key match a whole field name. For "VmRSS:  1234 kB", strtoll skips the
    // blanks and stops at the unit, giving 1234, which ResidentBytes turns into 1263616.
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::strtoll(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}
inline int64_t ResidentBytes() {
    return ReadStatusKiB("VmRSS") * 1024;
}
inline int64_t PeakResidentBytes() {
    return ReadStatusKiB("VmHWM") * 1024;
}
// False where the kernel cannot reset the peak (then the peak is since start).
inline bool ResetPeakResident() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    // Closing forces the buffered write out, so a refusal by the kernel shows in the stream state
    // returned next.
    out.close();
    return static_cast<bool>(out);
}

inline std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

#ifdef VELDMARK_BENCH_HAVE_PACKAGES
// Both URLs of a file below one base; nothing shipped with the application.
class SameServer : public Packages::IRemoteServices {
public:
    explicit SameServer(std::string base) : m_Base(std::move(base)) {}
    // The base is joined with a slash, so it is given without a trailing one.
    std::string GetRemoteMainURL(const std::string& fileName) override { return m_Base + "/" + fileName; }
    std::string GetRemoteFallbackURL(const std::string& fileName) override { return m_Base + "/" + fileName; }

private:
    std::string m_Base;
};

class NothingShipped : public Packages::IBuildinQueryServices {
public:
    bool Query(const std::string&, const std::string&, const std::string&) override { return false; }
};
#endif

}  // namespace PackagesBench

/*
 * Lets package tests download from an in-memory HTTP server whose answers can be spoiled file by
 * file. A test publishes a built package, injects faults and drives the package system through the
 * fixture, which runs engine frames until an operation is done. Requests are handled on the HTTP
 * library's threads, so files, faults and the request log share one mutex, while the stop and
 * release switches are atomics that waiting handlers poll. One key pair signs the manifests and
 * supplies the public key in the settings. Teardown ends the package system first, then the
 * server, then the runtime.
 */
#pragma once

// A content server on 127.0.0.1 that injects faults, and a fixture with a
// running engine, a fresh data folder and a started package system.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/Runtime.h"
#include "platform/packages/AssetPackages.h"
#include "platform/packages/ContentFormat.h"
#include "platform/packages/Signing.h"
#include "tests/support/Files.h"
#include "tests/support/LocalServers.h"

extern char** environ;

namespace PackageTests {

namespace fs = std::filesystem;
using namespace Packages;

inline std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// The i / 251 term breaks the 256-byte cycle that i * 7 alone would have: with seed 0, byte 0 is 0
// but byte 256 is 1. Data written at the wrong block offset therefore differs.
inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    return bytes;
}

// Made on the first call and kept for the life of the process. A child started through RunProcess
// does not share it.
inline const Signing::KeyPair& Keys() {
    static const Signing::KeyPair keys = Signing::GenerateKeyPair();
    return keys;
}

// The two statuses replace the answer and WrongBytes and TooLong arrive as complete responses; the
// remaining faults announce the true size and misbehave while the body is streamed.
enum class Fault {
    None,
    Status404,
    Status500,
    Stall,       // headers, then nothing
    Trickle,     // one byte every 20 ms
    Slow,        // 4 KiB/s: above the rate floor
    Drop,        // half the body, then the connection closes
    WrongBytes,  // the right length, other bytes
    TooLong,     // the body and more
    Gate,        // half the body, then waits for Release()
};

struct SeenRequest {
    std::string base;  // "main" or "fallback"
    std::string package;
    std::string file;
    // The raw Range header, empty when the request had none.
    std::string range;
    // Parameters joined as "key=value;", so "?a=1&b=2" is kept as "a=1;b=2;".
    std::string query;
};

// Serves /main/<package>/<file> and /fallback/<package>/<file> from memory.
class FaultServer {
public:
    FaultServer() {
        m_Http.Server().set_read_timeout(2, 0);
        m_Http.Server().set_write_timeout(2, 0);
        // The captures become base, package and file in Handle. A file name containing a slash
        // does not match, and the route has to exist before Start lets requests in.
        m_Http.Server().Get(
            R"(/(main|fallback)/([^/]+)/([^/]+))",
            [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); });
        m_Http.Start();
    }
    // Stops before members are destroyed: m_Http is declared first and would go last, after the
    // mutex and maps its handlers use.
    ~FaultServer() { Stop(); }
    void Stop() {
        // Set before the server is stopped, so handlers in a delay or at the gate leave their
        // loops; an unreleased gate would otherwise wait forever.
        m_Stopping = true;
        m_Http.Stop();
    }

    // The route accepts only "main" and "fallback" for `which`. The result has no trailing slash,
    // because Remote adds one.
    std::string Base(const std::string& which, const std::string& package) const {
        return m_Http.Url("/" + which + "/" + package);
    }

    // Replaces an earlier file of that name; a request already being answered keeps the copy it
    // took.
    void Put(const std::string& package, const std::string& file, std::string bytes) {
        std::lock_guard lock(m_Mutex);
        m_Files[package + "/" + file] = std::move(bytes);
    }
    void Remove(const std::string& package, const std::string& file) {
        std::lock_guard lock(m_Mutex);
        m_Files.erase(package + "/" + file);
    }
    // Publishes a package the writer built.
    void Publish(const Format::PackageWriter& writer, bool versionFile = true) {
        const auto& manifest = writer.Data();
        for (const auto& file : manifest.Files) {
            const auto& payload = writer.Payload(file.FileName);
            Put(manifest.PackageName, file.FileName, std::string(payload.begin(), payload.end()));
        }
        const auto signedManifest = writer.SignedManifest(Keys().secretKey);
        Put(manifest.PackageName, Format::ManifestFileName(manifest.PackageVersion),
            std::string(signedManifest.begin(), signedManifest.end()));
        // Goes in last, so a client asking during the publish cannot learn a version whose
        // manifest is not there yet. With versionFile false, the previously announced version
        // stays in place.
        if (versionFile) Put(manifest.PackageName, "package.version", manifest.PackageVersion + "\n");
    }

    // The next `times` requests of `file` (on `base`, or on both when empty)
    // meet `fault`.
    void Inject(const std::string& file, Fault fault, int times = 1000, const std::string& base = "") {
        std::lock_guard lock(m_Mutex);
        // Keyed by file name alone, so it covers that name in every package and replaces what was
        // left of an earlier injection. Only matching requests use up a count: with times 2 and
        // base "main", fallback requests pass untouched and the third main request is served
        // normally.
        m_Faults[file] = {fault, times, base};
    }
    // Stays set for the server's lifetime, so a later Gate request sends its half and ends without
    // waiting.
    void Release() { m_Released = true; }

    std::vector<SeenRequest> Seen() const {
        std::lock_guard lock(m_Mutex);
        return m_Seen;
    }
    // Filters a copy from the other overload, which takes the lock itself; holding m_Mutex here as
    // well would deadlock.
    std::vector<SeenRequest> Seen(const std::string& file) const {
        std::vector<SeenRequest> out;
        for (auto& r : Seen())
            if (r.file == file) out.push_back(r);
        return out;
    }
    // Bytes of `file` the gate has sent so far.
    size_t GateSent() const { return m_GateSent; }

private:
    struct Injection {
        Fault fault = Fault::None;
        int times = 0;
        std::string base;
    };

    // Logs the request, copies the content and takes one fault count under a single lock, then
    // answers without it, so a slow body does not hold up Put, Seen or other requests.
    void Handle(const httplib::Request& req, httplib::Response& res) {
        const std::string base = req.matches[1], package = req.matches[2], file = req.matches[3];
        std::string content;
        Fault fault = Fault::None;
        {
            std::lock_guard lock(m_Mutex);
            std::string query;
            for (const auto& [key, value] : req.params) query += key + "=" + value + ";";
            m_Seen.push_back({base, package, file, req.get_header_value("Range"), query});
            const auto it = m_Files.find(package + "/" + file);
            // Leaves before the fault table is read, so a request for an absent file is logged but
            // uses up no injection.
            if (it == m_Files.end()) {
                res.status = 404;
                return;
            }
            content = it->second;
            auto injected = m_Faults.find(file);
            if (injected != m_Faults.end() && injected->second.times > 0 &&
                (injected->second.base.empty() || injected->second.base == base)) {
                fault = injected->second.fault;
                --injected->second.times;
            }
        }
        // Sleeps in 5 ms slices to notice a stop quickly. A slice can overrun, so the delay is a
        // minimum unless the server is stopping.
        auto wait = [this](int ms) {
            for (int i = 0; i < ms / 5 && !m_Stopping; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        const size_t size = content.size();
        // Content providers run after Handle has returned, so they share ownership of the bytes
        // instead of referring to a local. The size is read first because the move empties
        // content.
        auto shared = std::make_shared<std::string>(std::move(content));
        switch (fault) {
            case Fault::None:
                res.set_content(*shared, "application/octet-stream");
                return;
            case Fault::Status404:
                res.status = 404;
                return;
            case Fault::Status500:
                res.status = 500;
                return;
            case Fault::WrongBytes:
                // XOR with a nonzero value changes each byte and keeps the length, so a size check
                // alone cannot notice it.
                for (auto& c : *shared) c = static_cast<char>(c ^ 0x5a);
                res.set_content(*shared, "application/octet-stream");
                return;
            case Fault::TooLong:
                // The announced length includes the extra 4096 bytes, so the response is
                // consistent in itself and only a known file size shows the excess.
                res.set_content(*shared + std::string(4096, 'x'), "application/octet-stream");
                return;
            case Fault::Stall:
                res.set_content_provider(size, "application/octet-stream",
                                         [wait](size_t, size_t, httplib::DataSink&) {
                                             // Holds on for 3 s, longer than the 1.2 s that a 60 s
                                             // timeout becomes under MakeSettings, so the client
                                             // gives up first.
                                             wait(3000);
                                             return false;
                                         });
                return;
            case Fault::Trickle:
            case Fault::Slow:
                res.set_content_provider(
                    size, "application/octet-stream",
                    [this, shared, fault, wait](size_t offset, size_t, httplib::DataSink& sink) {
                        // 256 bytes every 60 ms is about 4.2 KiB/s before sleep overruns; the
                        // trickle reaches at most 50 bytes/s.
                        const size_t chunk = fault == Fault::Slow ? 256 : 1;
                        // Clips the last chunk: 600 bytes go out as 256, 256 and 88.
                        const size_t n = std::min(chunk, shared->size() - offset);
                        if (!sink.write(shared->data() + offset, n)) return false;
                        wait(fault == Fault::Slow ? 60 : 20);
                        // Returning true has httplib call again with the advanced offset until the
                        // announced size is written; false cuts the response off.
                        return !m_Stopping.load();
                    });
                return;
            case Fault::Drop:
            case Fault::Gate:
                res.set_content_provider(
                    size, "application/octet-stream",
                    [this, shared, fault, wait](size_t offset, size_t, httplib::DataSink& sink) {
                        // Rounds down, so a 5-byte body sends 2 bytes. The first call writes the
                        // half and the next, at offset 2, decides how it ends. A range starting at
                        // or past the half gets no bytes.
                        const size_t half = shared->size() / 2;
                        if (offset < half) {
                            if (!sink.write(shared->data() + offset, half - offset)) return false;
                            // Stored after the write succeeded, so a test that sees a nonzero
                            // value knows the half was handed over. All gated requests share this
                            // value.
                            if (fault == Fault::Gate) m_GateSent = half;
                            return true;
                        }
                        if (fault == Fault::Drop) return false;
                        while (!m_Released && !m_Stopping) wait(10);
                        // The gate ends like Drop once it opens: Release() frees the handler but
                        // the second half is not sent.
                        return false;
                    });
                return;
        }
    }

    TestSupport::LocalHttpServer m_Http;
    // Guards m_Files, m_Faults and m_Seen; mutable so that the const Seen() can lock it.
    mutable std::mutex m_Mutex;
    // Keyed "package/file" without the base, so main and fallback serve the same bytes and differ
    // only through faults.
    std::map<std::string, std::string> m_Files;
    std::map<std::string, Injection> m_Faults;
    std::vector<SeenRequest> m_Seen;
    std::atomic<bool> m_Stopping{false};
    std::atomic<bool> m_Released{false};
    std::atomic<size_t> m_GateSent{0};
};

class Remote final : public IRemoteServices {
public:
    Remote(std::string main, std::string fallback)
        : m_Main(std::move(main)), m_Fallback(std::move(fallback)) {}
    std::string GetRemoteMainURL(const std::string& fileName) override { return m_Main + "/" + fileName; }
    std::string GetRemoteFallbackURL(const std::string& fileName) override {
        return m_Fallback + "/" + fileName;
    }

private:
    std::string m_Main, m_Fallback;
};

// Matches shipped files by name only, ignoring package and checksum. A query is logged before
// throwText can make it throw, so failed queries show up in `asked` too.
class FakeQuery final : public IBuildinQueryServices {
public:
    std::set<std::string> shipped;
    std::string throwText;
    std::vector<std::string> asked;  // "package/file/crc"
    bool Query(const std::string& packageName, const std::string& fileName,
               const std::string& fileCRC) override {
        asked.push_back(packageName + "/" + fileName + "/" + fileCRC);
        if (!throwText.empty()) throw std::runtime_error(throwText);
        return shipped.count(fileName) > 0;
    }
};

// Runs a program (this test binary, usually) with extra environment; its
// exit status, or -1 when it had to be killed after `limitSeconds`.
inline int RunProcess(std::vector<std::string> args, const std::vector<std::string>& extraEnv,
                      double limitSeconds = 30, pid_t* started = nullptr,
                      const std::function<bool()>& killWhen = nullptr) {
    // Extra entries come before the inherited ones, so a lookup that takes the first match sees
    // the override.
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    // These point into the strings of args and env, which must stay unchanged until the spawn.
    // args needs at least the program name, as argv[0] is what gets started.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // -2 means the program could not be started, distinct from -1 for a killed one.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -2;
    // Stored before the polling loop so killWhen can already use the pid.
    if (started) *started = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        // A killWhen hit and a passed deadline both give -1. The blocking wait after SIGKILL
        // collects the child so that no zombie remains.
        if ((killWhen && killWhen()) || std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Death by signal follows the shell convention: SIGABRT, 6, gives 134.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The usual path is Initialised, then Update, then Downloader, with Await between starting an
// operation and reading its status.
class PackagesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/veldmark-packages-XXXXXX";
        // mkdtemp fills in the X characters in place, hence the writable array. A failed ASSERT
        // here skips the test body, but TearDown still runs.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_Dir = pattern;
        m_Runtime = std::make_unique<Engine::Runtime>();
        ASSERT_EQ(AssetSystem::Initialize(MakeSettings()), "");
    }
    void TearDown() override {
        AssetSystem::Destroy();
        m_Server.Stop();
        m_Runtime.reset();
        std::error_code ec;
        // Gives back owner rights a test may have taken from the top folder, so remove_all can
        // enter it. Errors land in ec and are ignored.
        fs::permissions(m_Dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_Dir, ec);
    }

    Settings MakeSettings() const {
        Settings settings;
        settings.persistentDataPath = (m_Dir / "data").string();
        settings.builtinResourcesPath = (m_Dir / "builtin").string();
        settings.publicKey = Keys().publicKey;
        settings.timeoutScale = 0.02;  // 60 s become 1.2 s
        return settings;
    }

    // Spells out the on-disk layout by hand and must keep to the persistentDataPath set in
    // MakeSettings.
    fs::path PackageFolder(const std::string& package = "DefaultPackage") const {
        return m_Dir / "data" / "Packages" / package;
    }

    // Waits for an operation that must not be done inside its call.
    template <class Op>
    ::testing::AssertionResult Await(const std::shared_ptr<Op>& op, double limitSeconds = 15) {
        if (!op) return ::testing::AssertionFailure() << "no operation";
        // Fails even if the operation succeeded, so a second Await on a finished one fails too.
        // Success here means done, not Succeeded; callers check Status() themselves.
        if (op->IsDone()) return ::testing::AssertionFailure() << "completed inside its call";
        if (!TestSupport::RunFramesUntil(
                *m_Runtime, [&] { return op->IsDone(); }, limitSeconds))
            return ::testing::AssertionFailure() << "did not complete";
        return ::testing::AssertionSuccess();
    }

    void RunFrames(int frames) {
        for (int i = 0; i < frames; ++i) {
            m_Runtime->RunFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::shared_ptr<ResourcePackage> Initialised(const std::string& name = "DefaultPackage",
                                                 std::shared_ptr<IBuildinQueryServices> query = nullptr,
                                                 std::string main = "", std::string fallback = "") {
        auto package = AssetSystem::CreatePackage(name);
        // Empty URLs stand for this fixture's server, under the package's own name.
        if (main.empty()) main = m_Server.Base("main", name);
        if (fallback.empty()) fallback = m_Server.Base("fallback", name);
        auto init = package->InitializeAsync({std::make_shared<Remote>(main, fallback), std::move(query)});
        // EXPECT rather than ASSERT, since ASSERT needs a void function. The package is returned
        // even when initialisation failed.
        EXPECT_TRUE(Await(init));
        EXPECT_EQ(init->Status(), OperationStatus::Succeeded) << init->Error();
        return package;
    }

    // Version and manifest requested; the error of the first that failed.
    std::string Update(const std::shared_ptr<ResourcePackage>& package, bool save = true) {
        auto version = package->UpdatePackageVersionAsync(true, 60);
        // Await also fails for an operation completed inside its call, so "hung" covers that case
        // as well.
        if (!Await(version)) return "version request hung";
        if (version->Status() != OperationStatus::Succeeded) return version->Error();
        auto manifest = package->UpdatePackageManifestAsync(version->PackageVersion(), save, 60);
        if (!Await(manifest)) return "manifest request hung";
        return manifest->Status() == OperationStatus::Succeeded ? "" : manifest->Error();
    }

    struct DownloadLog {
        std::vector<std::string> errors;  // "file: error"
        std::vector<std::string> started;
        // Files done and bytes done, taken from the second and fourth callback arguments.
        std::vector<std::pair<int, int64_t>> progress;
        std::vector<bool> finished;
    };

    // The callbacks keep a reference to `log`, so it has to outlive their last call.
    std::shared_ptr<ResourceDownloader> Downloader(const std::shared_ptr<ResourcePackage>& package,
                                                   DownloadLog& log, int parallel = 10, int retries = 3) {
        auto downloader = package->CreateResourceDownloader(parallel, retries, 60);
        downloader->OnDownloadErrorCallback = [&log](const std::string& file, const std::string& error) {
            log.errors.push_back(file + ": " + error);
        };
        downloader->OnStartDownloadFileCallback = [&log](const std::string& file, int64_t) {
            log.started.push_back(file);
        };
        downloader->OnDownloadProgressCallback = [&log](int, int count, int64_t, int64_t bytes) {
            log.progress.emplace_back(count, bytes);
        };
        downloader->OnDownloadOverCallback = [&log](bool ok) { log.finished.push_back(ok); };
        return downloader;
    }

    fs::path m_Dir;
    std::unique_ptr<Engine::Runtime> m_Runtime;
    FaultServer m_Server;
};

}  // namespace PackageTests

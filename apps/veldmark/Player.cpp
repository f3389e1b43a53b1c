#include "apps/veldmark/Player.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "apps/veldmark/EmbeddedServer.h"
#include "apps/veldmark/LogOutput.h"
#include "apps/veldmark/TerminalView.h"
#include "launcher/CrashReportConfiguration.h"
#include "platform/crashreport/CrashReport.h"
#include "platform/engine/Runtime.h"

namespace {

volatile std::sig_atomic_t g_Interrupted = 0;

Engine::Platform ToEngine(PlayerOptions::Platform platform) {
    switch (platform) {
    case PlayerOptions::Platform::Android: return Engine::Platform::Android;
    case PlayerOptions::Platform::IOS: return Engine::Platform::IOS;
    case PlayerOptions::Platform::Web: return Engine::Platform::Web;
    case PlayerOptions::Platform::PC: break;
    }
    return Engine::Platform::Desktop;
}

// A failure of the player itself: logged, told on standard error, status 1.
int Fail(const std::string& what) {
    Engine::Debug::LogError("veldmark: " + what);
    std::fprintf(stderr, "veldmark: %s\n", what.c_str());
    return 1;
}

}  // namespace

int RunPlayer(const PlayerOptions& options) {
    LogOutput log;
    if (!options.logFile.empty() && !log.OpenFile(options.logFile))
        return Fail("cannot write the log file " + options.logFile);
    const bool drawn = !options.headless && TerminalView::Available();
    log.Attach(!drawn);

    const std::string dataDir = options.dataDir.empty() ? DefaultDataDir() : options.dataDir;
    std::error_code error;
    std::filesystem::create_directories(dataDir, error);
    if (error) return Fail("cannot create the data folder " + dataDir + ": " + error.message());

    EmbeddedServer embedded;
    if (!options.configUrl && !embedded.Start()) return Fail("cannot serve the embedded configuration on 127.0.0.1");

    Engine::ApplicationServices services;
    services.platform = ToEngine(options.platform);
    services.persistentDataPath = dataDir;
    const bool network = options.network;
    services.reachability = [network] {
        return network ? Engine::NetworkReachability::LocalNetwork : Engine::NetworkReachability::NotReachable;
    };
    Engine::Runtime runtime(std::move(services));

    // The crash client starts before any scene (and before the JVM, whose
    // signal handlers then chain to its own); the agreement flag is still
    // false, so it stays disabled until the gate starts it again.
    CrashReport::Settings crash;
    crash.endpoint = !options.crashUrl.empty() ? options.crashUrl : options.configUrl ? "" : embedded.CrashUrl();
    crash.spoolDirectory = std::filesystem::path(dataDir) / "crashreports";
    crash.runtimeConfiguration = std::make_shared<CrashReportRuntimeConfiguration>();
    crash.catchFatalSignals = true;
    CrashReport::Client& crashClient = CrashReport::Client::Instance();
    crashClient.Configure(crash);
    crashClient.Start();

    std::signal(SIGINT, [](int) { g_Interrupted = 1; });
    std::signal(SIGTERM, [](int) { g_Interrupted = 1; });

    std::unique_ptr<TerminalView> terminal;
    if (drawn) terminal = std::make_unique<TerminalView>();

    const auto started = std::chrono::steady_clock::now();
    constexpr auto FrameTime = std::chrono::milliseconds(16);
    int status = 0;
    while (!runtime.QuitRequested()) {
        const auto frameStart = std::chrono::steady_clock::now();
        runtime.RunFrame();
        if (terminal) {
            for (auto& line : log.TakeLines()) terminal->AddLogLine(std::move(line));
            terminal->Draw(LoadingScreenView{});
        }
        if (g_Interrupted) {
            status = 130;
            break;
        }
        if (options.quitAfter &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >= *options.quitAfter)
            break;
        std::this_thread::sleep_until(frameStart + FrameTime);
    }
    terminal.reset();
    crashClient.Flush(std::chrono::seconds(2));
    return status;
}

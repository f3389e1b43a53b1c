#include "apps/veldmark/Player.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX sigaction
#include <unistd.h>

#include "apps/veldmark/EmbeddedServer.h"
#include "apps/veldmark/LogOutput.h"
#include "apps/veldmark/TerminalView.h"
#include "dev_console/ConsoleCommandsRepository.h"
#include "dev_console/ConsoleGUI.h"
#include "dev_console/ConsoleScene.h"
#include "launcher/CrashReportConfiguration.h"
#include "launcher/LoadDllPkg.h"
#include "launcher/MainLoading.h"
#include "platform/crashreport/CrashReport.h"
#include "platform/engine/BuiltinResources.h"
#include "platform/engine/Runtime.h"
#include "platform/engine/SceneDescription.h"
#include "platform/gui/GuiDriver.h"
#include "platform/java/Java.h"
#include "platform/java/NativeMessages.h"
#include "platform/kit/KitComponents.h"
#include "platform/packages/AssetPackages.h"
#include "platform/packages/ContentNames.h"
#include "platform/packages/Signing.h"

extern const char* const LauncherSceneJson;

namespace {

// The interrupt or termination signal that ends the run, else 0.
volatile std::sig_atomic_t g_Interrupted = 0;

// --quit-after ran out before the application asked to quit.
constexpr int QuitAfterRanOut = 3;

Engine::Platform ToEngine(PlayerOptions::Platform platform) {
    switch (platform) {
        case PlayerOptions::Platform::Android:
            return Engine::Platform::Android;
        case PlayerOptions::Platform::IOS:
            return Engine::Platform::IOS;
        case PlayerOptions::Platform::Web:
            return Engine::Platform::Web;
        case PlayerOptions::Platform::PC:
            break;
    }
    return Engine::Platform::Desktop;
}

std::string BesideExecutable(const std::string& name) {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path(name) : executable.parent_path() / name).string();
}

MainLoading* LoadingScreen() {
    return LoadDllPkg::inst ? LoadDllPkg::inst->mainLoading : nullptr;
}

std::string Caption(Engine::Button* button) {
    if (!button) return {};
    Engine::SceneObject* text = button->Owner().Find("Bg/Txt");
    Engine::Label* label = text ? text->GetComponent<Engine::Label>() : nullptr;
    return label ? label->Text() : std::string();
}

std::string TextOf(const Engine::Label* label) {
    return label ? label->Text() : std::string();
}

// The lines of the labels shown in the object and below it, in scene order.
void AddShownLabels(const Engine::SceneObject& object, std::vector<std::string>& lines) {
    if (!object.ActiveInHierarchy()) return;
    for (const auto& component : object.Components()) {
        const auto* label = dynamic_cast<const Engine::Label*>(component.get());
        if (!label || !label->IsActiveAndEnabled() || label->Text().empty()) continue;
        std::string_view text = label->Text();
        for (size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1))
            lines.emplace_back(text.substr(0, end));
        lines.emplace_back(text);
    }
    for (size_t i = 0; i < object.ChildCount(); ++i) AddShownLabels(*object.Child(i), lines);
}

LoadingScreenView ReadLoadingScreen(const Engine::Runtime& runtime) {
    LoadingScreenView view;
    const MainLoading* screen = LoadingScreen();
    if (!screen) {
        // The launcher is gone: the main scene's labels are the screen.
        if (const Engine::Scene* scene = runtime.ActiveScene()) {
            for (size_t i = 0; i < scene->RootCount(); ++i) AddShownLabels(*scene->Root(i), view.sceneLines);
        }
        return view;
    }
    if (!screen->IsOpen()) return view;
    view.status = TextOf(screen->m_Text);
    view.barShown = screen->m_Slider && screen->m_Slider->Owner().ActiveInHierarchy();
    view.progress = screen->m_Slider ? screen->m_Slider->Value() : 0;
    view.numberLabel = TextOf(screen->LoadingNumText);
    view.boxShown = screen->IsMsgUIShown();
    if (view.boxShown) {
        view.message = TextOf(screen->MsgUIText);
        view.confirmCaption = Caption(screen->ConfirmBut);
        view.cancelCaption = Caption(screen->CancelBut);
    }
    return view;
}

// Presses a box button; printed, the press follows the log as a "> " line
// with the button's caption.
void Press(bool confirm, LogOutput& log) {
    if (MainLoading* screen = LoadingScreen()) {
        if (Engine::Button* button = confirm ? screen->ConfirmBut : screen->CancelBut) {
            log.WriteLine("> " + Caption(button));
            button->Click();
        }
    }
}

// The publisher's key from --public-key or the built-in resource: 64 hex
// digits, a final newline allowed. Empty text on success.
std::string LoadPublisherKey(const PlayerOptions& options, std::vector<uint8_t>& key) {
    std::optional<std::vector<uint8_t>> bytes;
    std::string source;
    if (!options.publicKeyFile.empty()) {
        source = options.publicKeyFile;
        std::ifstream in(source, std::ios::binary);
        if (in) bytes = std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    } else {
        source = "the built-in resource " + std::string(Content::PublisherKeyResource) + " in " +
                 Engine::BuiltinResources::Folder();
        bytes = Engine::BuiltinResources::Load(Content::PublisherKeyResource);
    }
    if (!bytes) return "cannot read the publisher key from " + source;
    std::string text(bytes->begin(), bytes->end());
    if (text.size() > 64 && text.back() == '\n') text.pop_back();
    if (text.size() > 64 && text.back() == '\r') text.pop_back();
    key = text.size() == 2 * Signing::PublicKeyBytes ? Signing::FromHex(text) : std::vector<uint8_t>();
    if (key.size() != Signing::PublicKeyBytes)
        return "the publisher key in " + source + " is not 64 hex digits";
    return {};
}

// Headless, the loading screen's status line, number label (byte progress
// and speed, as the screen computes them) and message box follow the log on
// standard output: "S ", "P " and "B " lines. The number label changes with
// every progress report, so it is written at most once a second.
void FollowLoadingScreen(LogOutput& log) {
    MainLoading* screen = LoadingScreen();
    if (!screen) return;
    struct Progress {
        std::string pending;
        std::chrono::steady_clock::time_point last{};
    };
    auto progress = std::make_shared<Progress>();
    auto flush = [&log, progress] {
        if (progress->pending.empty()) return;
        log.WriteLine("P " + progress->pending);
        progress->pending.clear();
    };
    if (screen->m_Text)
        screen->m_Text->onTextSet = [&log, flush](const std::string& text) {
            flush();
            log.WriteLine("S " + text);
        };
    if (screen->MsgUIText)
        screen->MsgUIText->onTextSet = [&log, flush](const std::string& text) {
            flush();
            log.WriteLine("B " + text);
        };
    if (screen->LoadingNumText)
        screen->LoadingNumText->onTextSet = [progress, flush](const std::string& text) {
            if (text.empty()) return;
            progress->pending = text;
            const auto now = std::chrono::steady_clock::now();
            if (now - progress->last < std::chrono::seconds(1)) return;
            progress->last = now;
            flush();
        };
}

// The launcher scene from its description, with the command line's settings
// in place before any of its components starts. Empty text on success.
std::string LoadLauncher(const PlayerOptions& options, Engine::Runtime& runtime,
                         const EmbeddedServer& embedded, const std::vector<uint8_t>& publisherKey) {
    RegisterLauncherComponents();
    // The gameplay code's scenes use the kit's components, reading their
    // assets from the resource package.
    Kit::RegisterPlayerKit(std::string(Content::ResourcePackageName));
    auto launcher = Engine::SceneDescription::Parse(LauncherSceneJson);
    if (!launcher.scene) return "the launcher scene is broken: " + launcher.error;
    runtime.LoadScene(std::move(launcher.scene), Engine::LoadSceneMode::Single);
    if (!LoadDllPkg::inst) return "the launcher scene has no boot controller";
    LoadDllPkg::inst->WebUrl = options.configUrl ? *options.configUrl : embedded.ConfigUrl();
    if (options.contentRoot) LoadDllPkg::inst->hostServerIP = *options.contentRoot;
    if (options.appVersion) LoadDllPkg::inst->appVersion = *options.appVersion;
    LoadDllPkg::inst->publisherKey = publisherKey;
    return {};
}

// The console comes with every scene that becomes active: a single-mode load
// destroys it together with the scene it was in.
void AddConsoleToActiveScene(Engine::Runtime& runtime) {
    Engine::Scene* scene = runtime.ActiveScene();
    if (scene && !scene->Find("DevConsole")) DevConsole::AddConsole(*scene);
}

// A resized screen gets a console window of its new size, as if it had
// started on it.
void FitConsoleToScreen(Engine::Runtime& runtime) {
    Engine::Scene* scene = runtime.ActiveScene();
    Engine::SceneObject* console = scene ? scene->Find("DevConsole") : nullptr;
    Engine::SceneObject* window = console ? console->Find("Window") : nullptr;
    if (auto* gui = window ? window->GetComponent<DevConsole::ConsoleGUI>() : nullptr) gui->FitToScreen();
}

void RunFrame(Engine::Runtime& runtime, Engine::GuiDriver* driver) {
    AddConsoleToActiveScene(runtime);
    const Engine::ApplicationServices& screen = runtime.Services();
    const std::pair<int, int> before{screen.screenWidth, screen.screenHeight};
    if (driver)
        driver->RunFrame();
    else
        runtime.RunFrame();
    if (before != std::pair<int, int>{screen.screenWidth, screen.screenHeight}) FitConsoleToScreen(runtime);
}

// Ctrl-C and termination end the run with 128 + the signal; a second one
// while the first is handled ends the process at once. Without SA_RESTART,
// so the signal ends a wait.
void HandleInterrupts() {
    struct sigaction action {};
    action.sa_handler = [](int signal) {
        if (g_Interrupted) _exit(128 + g_Interrupted);
        g_Interrupted = signal;
    };
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void RegisterPlayerCommands() {
    auto& commands = DevConsole::ConsoleCommandsRepository::Instance();
    commands.RegisterCommand("help", [&commands](const std::vector<std::string>&) {
        std::string answer = "Commands:";
        for (const std::string& name : commands.SearchCommands("")) answer += " " + name;
        return answer;
    });
}

// A failure of the player itself: logged, told on standard error, status 1.
int Fail(const std::string& what) {
    Engine::Debug::LogError("veldmark: " + what);
    std::fprintf(stderr, "veldmark: %s\n", what.c_str());
    return 1;
}

// Once the player decided to quit, the process ends within a bounded time
// whatever part of the teardown (or of the exit's destructors) would wait.
void ArmExitWatchdog(int status) {
    std::thread([status] {
        std::this_thread::sleep_for(std::chrono::seconds(10));
        static const char message[] = "veldmark: the shutdown took too long; exiting\n";
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
        _exit(status);
    }).detach();
}

}  // namespace

// The JVM with the stand-in game activity, whose answers the options set;
// its messages reach the scene through the frame loop. Empty text on success.
std::string StartStandIn(const PlayerOptions& options, Engine::Runtime& runtime) {
    try {
        Java::StartVm();
        const Java::Object activity = Java::StartStandInActivity();
        activity.Call("configure", {"agreement", options.acceptAgreement ? "true" : "false"});
        if (!options.sdkInitSucceeds)
            activity.Call("configure", {"initFailure", "{\"msg\":\"initialisation failed\"}"});
    } catch (const Java::JavaError& failure) {
        return std::string("cannot start the JVM with the stand-in activity: ") + failure.what();
    }
    Java::DeliverNativeMessagesThrough(runtime.MainQueue());
    return {};
}

int RunPlayer(const PlayerOptions& options) {
    LogOutput log;
    if (std::string reason; !options.logFile.empty() && !log.OpenFile(options.logFile, reason))
        return Fail("cannot write the log file " + options.logFile + ": " + reason);
    std::string keys;
    if (std::string failure; options.keyScript && !Engine::ReadKeyScript(*options.keyScript, keys, failure))
        return Fail(failure);
    // A key script plays on a screen of its own; headless, the log and the
    // loading screen's lines are printed as well.
    const bool scripted = options.keyScript.has_value();
    const bool drawn = !options.headless && !scripted && TerminalView::Available();
    const bool printed = !drawn && (!scripted || options.headless);
    log.Attach(printed, drawn || scripted);

    const std::string dataDir = options.dataDir.empty() ? DefaultDataDir() : options.dataDir;
    std::error_code error;
    std::filesystem::create_directories(dataDir, error);
    if (error) return Fail("cannot create the data folder " + dataDir + ": " + error.message());

    EmbeddedServer embedded;
    if (!options.configUrl) {
        // Another content server named: the embedded endpoint points there.
        if (options.contentRoot)
            embedded.AnswerContentRoot(*options.contentRoot);
        else
            embedded.ServeContent(options.serveDir.empty() ? BesideExecutable("content") : options.serveDir);
        if (!embedded.Start()) return Fail("cannot serve the embedded configuration on 127.0.0.1");
    }

    Engine::ApplicationServices services;
    services.platform = ToEngine(options.platform);
    services.persistentDataPath = dataDir;
    const bool network = options.network;
    services.reachability = [network] {
        return network ? Engine::NetworkReachability::LocalNetwork
                       : Engine::NetworkReachability::NotReachable;
    };
    Engine::Runtime runtime(std::move(services));

    if (!options.builtinDir.empty()) Engine::BuiltinResources::SetFolder(options.builtinDir);
    // Without the publisher's key nothing downloaded can be checked: the
    // package system stays off and the package flow stops at its box.
    std::vector<uint8_t> publisherKey;
    if (auto failure = LoadPublisherKey(options, publisherKey); !failure.empty()) {
        std::fprintf(stderr, "veldmark: %s; the content packages stay off\n", failure.c_str());
    } else {
        Packages::Settings packages;
        packages.persistentDataPath = dataDir;
        packages.builtinResourcesPath = Engine::BuiltinResources::Folder();
        packages.publicKey = publisherKey;
        if (auto refused = Packages::AssetSystem::Initialize(packages); !refused.empty())
            return Fail("cannot start the package system: " + refused);
    }
    // Transfers end before the engine they report to.
    struct PackagesStop {
        ~PackagesStop() { Packages::AssetSystem::Destroy(); }
    } packagesStop;

    // The crash client starts before any scene (and before the JVM, whose
    // signal handlers then chain to its own); the agreement flag is still
    // false, so it stays disabled until the gate starts it again.
    CrashReport::Settings crash;
    crash.endpoint = !options.crashUrl.empty() ? options.crashUrl
                     : options.configUrl       ? ""
                                               : embedded.CrashUrl();
    crash.spoolDirectory = std::filesystem::path(dataDir) / "crashreports";
    crash.runtimeConfiguration = std::make_shared<CrashReportRuntimeConfiguration>();
    crash.catchFatalSignals = true;
    CrashReport::Client& crashClient = CrashReport::Client::Instance();
    crashClient.Configure(crash);
    crashClient.Start();

    if (auto failure = StartStandIn(options, runtime); !failure.empty()) return Fail(failure);
    if (auto failure = LoadLauncher(options, runtime, embedded, publisherKey); !failure.empty())
        return Fail(failure);
    if (printed) FollowLoadingScreen(log);
    HandleInterrupts();

    RegisterPlayerCommands();
    TerminalView* terminal = nullptr;
    ScriptedView* script = nullptr;
    std::unique_ptr<PlayerScreen> screen;
    if (drawn) {
        auto view = std::make_unique<TerminalView>();
        terminal = view.get();
        screen = std::move(view);
    } else if (scripted) {
        auto view = std::make_unique<ScriptedView>(keys);
        script = view.get();
        screen = std::move(view);
    }
    std::unique_ptr<Engine::GuiDriver> driver;
    if (screen) driver = std::make_unique<Engine::GuiDriver>(runtime, *screen);

    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    constexpr auto FrameTime = std::chrono::milliseconds(16);
    bool boxShown = false;
    Clock::time_point boxShownSince;
    std::vector<std::string> sceneShown;
    int status = 0;
    while (driver ? !driver->Finished() : !runtime.QuitRequested()) {
        const auto frameStart = Clock::now();
        RunFrame(runtime, driver.get());
        const LoadingScreenView view = ReadLoadingScreen(runtime);
        if (screen) {
            for (auto& line : log.TakeLines()) screen->AddLogLine(std::move(line));
            screen->Draw(view);
            const auto key = screen->TakePress();
            if (key != PlayerScreen::Key::None) Press(key == PlayerScreen::Key::Confirm, log);
        }
        if (printed && view.sceneLines != sceneShown) {
            // Printed, the main scene's screen follows the log as "M " lines.
            sceneShown = view.sceneLines;
            for (const std::string& line : sceneShown) log.WriteLine("M " + line);
        }
        if (!view.boxShown) {
            boxShown = false;
        } else if (!boxShown) {
            boxShown = true;
            boxShownSince = frameStart;
            // Printed, the box's buttons follow its "B " message line.
            log.WriteLine("C [" + view.confirmCaption + "] [" + view.cancelCaption + "]");
        } else if (options.press && frameStart - boxShownSince >= std::chrono::seconds(1)) {
            boxShownSince = frameStart;
            Press(*options.press == PlayerOptions::Press::Confirm, log);
        }
        if (g_Interrupted) {
            status = 128 + g_Interrupted;
            break;
        }
        if (options.quitAfter &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >=
                *options.quitAfter) {
            status = QuitAfterRanOut;
            break;
        }
        const auto rest =
            std::chrono::duration_cast<std::chrono::milliseconds>(frameStart + FrameTime - Clock::now());
        if (terminal)
            terminal->WaitForInput(rest);
        else if (rest.count() > 0)
            std::this_thread::sleep_for(rest);
    }
    ArmExitWatchdog(status);
    if (script) {
        std::cout << script->LastScreen() << std::flush;
        if (!script->Failure().empty() && status == 0) status = Fail(script->Failure());
    }
    driver.reset();
    screen.reset();
    crashClient.Flush(std::chrono::seconds(2));
    return status;
}

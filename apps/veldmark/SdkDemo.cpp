#include "apps/veldmark/SdkDemo.h"

#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX sigaction
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>
#include <thread>

#include "apps/veldmark/LogOutput.h"
#include "apps/veldmark/Player.h"
#include "platform/engine/Runtime.h"
#include "platform/engine/SceneDescription.h"
#include "platform/gui/GuiDriver.h"
#include "platform/java/Java.h"
#include "platform/java/NativeMessages.h"
#include "platform/ui/UiInput.h"
#include "publisher_sdk/FerrowSdkDemo.h"

// `extern` is needed because a const object at namespace scope would otherwise be private to this
// file.
extern const char* const SdkDemoSceneJson;

namespace {

// Holds the signal number, or 0 for none. The handler does nothing but store it, as little else is
// permitted inside a signal handler; the loop polls it once a frame.
volatile std::sig_atomic_t g_Interrupted = 0;
constexpr size_t LogRows = 3;

// Reports to both the engine log and standard error, and returns 1 so that a caller can return the
// result directly as its exit status.
int Fail(const std::string& what) {
    Engine::Debug::LogError("veldmark: " + what);
    std::fprintf(stderr, "veldmark: %s\n", what.c_str());
    return 1;
}

// Looked up afresh for each draw, so no pointer is kept across a scene change. Null when there is
// no active scene, no object of that name or no such component on it.
Engine::EventSystem* FindEventSystem(Engine::Runtime& runtime) {
    Engine::Scene* scene = runtime.ActiveScene();
    Engine::SceneObject* object = scene ? scene->Find("EventSystem") : nullptr;
    return object ? object->GetComponent<Engine::EventSystem>() : nullptr;
}

}  // namespace

int RunSdkDemo(const PlayerOptions& options) {
    LogOutput log;
    if (std::string reason; !options.logFile.empty() && !log.OpenFile(options.logFile, reason))
        return Fail("cannot write the log file " + options.logFile + ": " + reason);
    // A key script takes precedence, even with --headless. Otherwise the terminal is used only
    // when input and output are both terminals, so a piped run has no front end and draws nothing.
    std::unique_ptr<Engine::FrontEnd> frontEnd;
    if (options.keyScript) {
        std::string failure;
        const std::string path = *options.keyScript == "-" ? "/dev/stdin" : *options.keyScript;
        frontEnd = Engine::OpenFrontEnd(path, std::cout, failure);
        if (!frontEnd) return Fail(failure);
    } else if (!options.headless && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
        frontEnd = std::make_unique<Engine::TerminalFrontEnd>();
    }
    log.Attach(!frontEnd, frontEnd != nullptr);

    Engine::Runtime runtime;
    if (auto failure = StartStandIn(options, runtime); !failure.empty()) return Fail(failure);

    ferrowsdk::RegisterSdkDemoComponents();
    auto scene = Engine::SceneDescription::Parse(SdkDemoSceneJson);
    if (!scene.scene) return Fail("the SDK sample scene is broken: " + scene.error);
    runtime.LoadScene(std::move(scene.scene), Engine::LoadSceneMode::Single);

    // Without SA_RESTART, so the signal ends a wait.
    struct sigaction interrupt {};
    interrupt.sa_handler = [](int signal) { g_Interrupted = signal; };
    sigemptyset(&interrupt.sa_mask);
    sigaction(SIGINT, &interrupt, nullptr);
    sigaction(SIGTERM, &interrupt, nullptr);

    // The screen, and the newest engine log lines at the bottom.
    std::deque<std::string> lines;
    std::unique_ptr<Engine::GuiDriver> driver;
    if (frontEnd) {
        driver = std::make_unique<Engine::GuiDriver>(runtime, *frontEnd);
        Engine::FrontEnd* shown = frontEnd.get();
        // The callback keeps references to `runtime` and `lines` and a raw pointer to the front
        // end, so the driver must be gone before any of them.
        driver->SetUnderlay([&runtime, &lines, shown](Engine::DrawList& list) {
            const Engine::EventSystem* events = FindEventSystem(runtime);
            Engine::AppendUiDrawList(list, events ? events->Selected() : nullptr);
            const Engine::Vector2 screen = shown->ScreenSize();
            // Oldest line on top, newest on the bottom row: with three lines they start at three,
            // two and one LineHeight above the screen's lower edge.
            for (size_t i = 0; i < lines.size(); ++i) {
                Engine::DrawCommand line;
                line.kind = Engine::DrawKind::Label;
                line.rect = {0, screen.y - static_cast<float>(lines.size() - i) * Engine::GUI::LineHeight,
                             screen.x, Engine::GUI::LineHeight};
                line.clip = line.rect;
                line.text = lines[i];
                list.push_back(std::move(line));
            }
        });
    }

    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    constexpr auto FrameTime = std::chrono::milliseconds(16);
    int status = 0;
    while (driver ? !driver->Finished() : !runtime.QuitRequested()) {
        const auto frameStart = Clock::now();
        for (auto& line : log.TakeLines()) {
            lines.push_back(std::move(line));
            if (lines.size() > LogRows) lines.pop_front();
        }
        if (driver)
            driver->RunFrame();
        else
            runtime.RunFrame();
        // Follows the shell convention of 128 plus the signal number: 130 for SIGINT, 143 for
        // SIGTERM.
        if (g_Interrupted) {
            status = 128 + g_Interrupted;
            break;
        }
        // Told apart from a quit the application asked for.
        if (options.quitAfter &&
            std::chrono::duration<double>(Clock::now() - started).count() >= *options.quitAfter) {
            status = 3;
            break;
        }
        // Measured from the start of the frame, so its work counts towards the 16 ms. A slower
        // frame is followed at once by the next, with no catching up.
        std::this_thread::sleep_until(frameStart + FrameTime);
    }
    // A front-end failure replaces only a status of 0; a signal or the time limit keeps its own
    // status.
    if (frontEnd && status == 0 && !frontEnd->Failure().empty()) status = Fail(frontEnd->Failure());
    // The driver goes first, since it still refers to the front end.
    driver.reset();
    frontEnd.reset();
    // Done while `runtime` still exists, as that local is destroyed only on return.
    Java::DeliverNativeMessagesThrough(nullptr);
    return status;
}

/*
 * Gives engine tests a runtime on a clock they advance by hand, and a component that journals its
 * lifecycle calls. A test loads a scene, sets up its components and then steps; the frame that
 * runs sees the clock already advanced.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "tests/support/LogCapture.h"

namespace EngineTest {

// A runtime on a fake clock; Step advances the clock and runs one frame.
struct FakeRuntime {
    std::shared_ptr<Engine::FakeClock> clock = std::make_shared<Engine::FakeClock>(100.0);
    Engine::NetworkReachability reachability = Engine::NetworkReachability::LocalNetwork;
    // Declared last, so it is destroyed first, while the clock and the reachability value it uses
    // still exist.
    std::unique_ptr<Engine::Runtime> runtime;

    explicit FakeRuntime(Engine::ApplicationServices services = {}) {
        // A clock or reachability passed in is replaced. The callback keeps this, so a FakeRuntime
        // must stay where it was built.
        services.clock = clock;
        services.reachability = [this] { return reachability; };
        runtime = std::make_unique<Engine::Runtime>(std::move(services));
    }
    void Step(double seconds = 0.25) {
        clock->Advance(seconds);
        runtime->RunFrame();
    }
    Engine::Scene* Load(std::unique_ptr<Engine::Scene> scene,
                        Engine::LoadSceneMode mode = Engine::LoadSceneMode::Single) {
        return runtime->LoadScene(std::move(scene), mode);
    }
};

// Writes "<name>.<step>" into a shared journal for every lifecycle step.
class Recorder : public Engine::Component {
public:
    // Must outlive the component when set, since teardown steps are noted too; null turns noting
    // off.
    std::vector<std::string>* journal = nullptr;
    std::string name;

    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void Update() override { Note("Update"); }
    void OnGUI() override { Note("OnGUI"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void Note(const std::string& step) {
        if (journal) journal->push_back(name + "." + step);
    }
};

}  // namespace EngineTest

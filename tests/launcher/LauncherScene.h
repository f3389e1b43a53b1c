/*
 * Loads the real launcher scene file into a fake engine and gives tests short ways to its two main
 * components and their widgets. The constructor registers the launcher components, parses the
 * scene text, loads the scene and looks up both objects by path. The scene is handed over to the
 * engine, so the raw pointers are valid only while it stays loaded.
 */
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "launcher/LoadDllPkg.h"
#include "launcher/MainLoading.h"
#include "platform/engine/Engine.h"
#include "platform/engine/RoutineScheduler.h"
#include "tests/platform/engine/EngineTestSupport.h"

namespace LauncherTest {

inline std::string SceneText() {
    std::ifstream in(LAUNCHER_SCENE_FILE);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The launcher scene as shipped, loaded on a fake clock.
struct LauncherScene {
    EngineTest::FakeRuntime engine;
    MainLoading* loading = nullptr;
    LoadDllPkg* boot = nullptr;

    explicit LauncherScene(Engine::ApplicationServices services = {}) : engine(std::move(services)) {
        RegisterLauncherComponents();
        auto result = Engine::SceneDescription::Parse(SceneText());
        EXPECT_TRUE(result.scene) << result.error;
        // A failed parse is recorded as a test failure but does not throw: both pointers stay
        // null, so the helpers below may be used only after a successful load.
        if (!result.scene) return;
        Engine::Scene* scene = engine.Load(std::move(result.scene));
        loading = scene->Find("Canvas/MainLoading")->GetComponent<MainLoading>();
        boot = scene->Find("Launcher")->GetComponent<LoadDllPkg>();
    }

    Engine::Button* Confirm() const { return loading->ConfirmBut; }
    Engine::Button* Cancel() const { return loading->CancelBut; }
    std::string Caption(Engine::Button* button) const {
        return button->Owner().Find("Bg/Txt")->GetComponent<Engine::Label>()->Text();
    }
    bool BarShown() const {
        return loading->m_Slider->Owner().ActiveSelf() && loading->LoadingNumText->Owner().ActiveSelf();
    }
    std::string Number() const { return loading->LoadingNumText->Text(); }
    float Bar() const { return loading->m_Slider->Value(); }
};

}  // namespace LauncherTest

/*
 * Builds the console's object tree in code and registers its component types and reference fields
 * under text names for scene descriptions. AddConsole creates the window first because the open
 * and close actions both target it, then cross-links the window's GUI with its submit action, and
 * finally gives the root the toggler that drives both actions. The toggler sits on the root, not
 * on the window, so it does not share the window's inactive state.
 */
#include "dev_console/ConsoleScene.h"

#include "dev_console/ConsoleAction.h"
#include "dev_console/ConsoleGUI.h"
#include "dev_console/ConsoleNamedKeyBugFix.h"
#include "dev_console/ConsoleToggler.h"
#include "platform/engine/ComponentRegistry.h"

namespace DevConsole {

void RegisterConsoleComponents() {
    Engine::RegisterComponent<ConsoleGUI>("ConsoleGUI")
        .Field("escapeAction", &ConsoleGUI::escapeAction)
        .Field("submitAction", &ConsoleGUI::submitAction);
    Engine::RegisterComponent<ConsoleOpenAction>("ConsoleOpenAction")
        .Field("ConsoleGui", &ConsoleOpenAction::ConsoleGui);
    Engine::RegisterComponent<ConsoleCloseAction>("ConsoleCloseAction")
        .Field("ConsoleGui", &ConsoleCloseAction::ConsoleGui);
    Engine::RegisterComponent<ConsoleSubmitAction>("ConsoleSubmitAction")
        .Field("consoleGUI", &ConsoleSubmitAction::consoleGUI);
    Engine::RegisterComponent<ConsoleToggler>("ConsoleToggler")
        .Field("ConsoleOpenAction", &ConsoleToggler::ConsoleOpenAction)
        .Field("ConsoleCloseAction", &ConsoleToggler::ConsoleCloseAction);
    Engine::RegisterComponent<ConsoleNamedKeyBugFix>("ConsoleNamedKeyBugFix");
}

Engine::SceneObject* AddConsole(Engine::Scene& scene) {
    Engine::SceneObject* root = scene.CreateObject("DevConsole");
    Engine::SceneObject* window = scene.CreateObject("Window", root);
    // Deactivated before any component is added, so ConsoleGUI and ConsoleSubmitAction are
    // attached to an object that is already inactive.
    window->SetActive(false);

    auto* open = scene.CreateObject("Open", root)->AddComponent<ConsoleOpenAction>();
    auto* close = scene.CreateObject("Close", root)->AddComponent<ConsoleCloseAction>();
    open->ConsoleGui = close->ConsoleGui = window;

    auto* gui = window->AddComponent<ConsoleGUI>();
    auto* submit = window->AddComponent<ConsoleSubmitAction>();
    submit->consoleGUI = gui;
    gui->submitAction = submit;
    // Escape and the toggler share this one close action, so both ways of closing act on the same
    // window object.
    gui->escapeAction = close;

    auto* toggler = root->AddComponent<ConsoleToggler>();
    toggler->ConsoleOpenAction = open;
    toggler->ConsoleCloseAction = close;
    root->AddComponent<ConsoleNamedKeyBugFix>();
    return root;
}

}  // namespace DevConsole

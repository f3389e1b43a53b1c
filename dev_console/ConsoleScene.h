#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include "platform/engine/SceneObject.h"

namespace DevConsole {

// Registers the console's components and the fields a scene description
// wires them with.
void RegisterConsoleComponents();

// Adds the console to `scene`, ready for the back-quote key:
//   "DevConsole"         active: ConsoleToggler, ConsoleNamedKeyBugFix
//     "Open", "Close"    ConsoleOpenAction, ConsoleCloseAction on "Window"
//     "Window"           inactive: ConsoleGUI (escape closes it),
//                        ConsoleSubmitAction
// Returns the "DevConsole" object.
Engine::SceneObject* AddConsole(Engine::Scene& scene);

}  // namespace DevConsole

#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include "platform/engine/Component.h"

namespace DevConsole {

class ConsoleCommandsRepository;
class ConsoleGUI;
class ConsoleLog;

// Something a console key sets off; the scene wires which.
class ConsoleAction : public Engine::Component {
public:
    virtual void Activate() = 0;

protected:
    ConsoleAction() = default;
};

// Activates the console window's scene object.
class ConsoleOpenAction : public ConsoleAction {
public:
    void Activate() override;
    Engine::Ref<Engine::SceneObject> ConsoleGui;
};

// Deactivates the console window's scene object.
class ConsoleCloseAction : public ConsoleAction {
public:
    void Activate() override;
    Engine::Ref<Engine::SceneObject> ConsoleGui;
};

// Echoes the window's input line to the console log and runs it: the first
// word split at spaces is the command, the others its arguments.
class ConsoleSubmitAction : public ConsoleAction {
public:
    void Start() override;
    void Activate() override;
    Engine::Ref<ConsoleGUI> consoleGUI;

private:
    // Taken when first needed, so an Activate before Start works.
    void TakeServices();
    ConsoleCommandsRepository* consoleCommandsRepository = nullptr;
    ConsoleLog* consoleLog = nullptr;
};

}  // namespace DevConsole

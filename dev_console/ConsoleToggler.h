#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include "platform/engine/Component.h"

namespace DevConsole {

class ConsoleAction;

// Opens and closes the console with the back-quote key. Its idea of whether
// the console is open changes only here, so closing the window another way
// leaves it out of step until the next press.
class ConsoleToggler : public Engine::Component {
public:
    void Update() override;

    Engine::Ref<ConsoleAction> ConsoleOpenAction;
    Engine::Ref<ConsoleAction> ConsoleCloseAction;

    bool ConsoleEnabled() const { return consoleEnabled; }

private:
    void ToggleConsole();
    bool consoleEnabled = false;
};

}  // namespace DevConsole

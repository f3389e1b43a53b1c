#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include "platform/engine/Component.h"

namespace DevConsole {

// Draws an invisible, empty text field named after its object on every GUI
// pass; it holds nothing and nothing focuses it.
class ConsoleNamedKeyBugFix : public Engine::Component {
public:
    void OnGUI() override;
};

}  // namespace DevConsole

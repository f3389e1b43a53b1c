/*
 * Names a zero-size text field with the owner's hash code in decimal, setting the name before
 * drawing.
 */
#include "dev_console/ConsoleNamedKeyBugFix.h"

#include <string>

#include "platform/gui/Gui.h"

namespace DevConsole {

void ConsoleNamedKeyBugFix::OnGUI() {
    Engine::GUI::SetNextControlName(std::to_string(Owner().GetHashCode()));
    Engine::GUI::TextField({0, 0, 0, 0}, "", 0);
}

}  // namespace DevConsole

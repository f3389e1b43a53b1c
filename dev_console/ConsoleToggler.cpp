/*
 * Flips a stored flag on each back-quote press and activates the action matching the state before
 * the flip, so the first press opens.
 */
#include "dev_console/ConsoleToggler.h"

#include "dev_console/ConsoleAction.h"
#include "platform/gui/Input.h"

namespace DevConsole {

void ConsoleToggler::Update() {
    if (Engine::Input::GetKeyDown(Engine::KeyCode::BackQuote)) ToggleConsole();
}

void ConsoleToggler::ToggleConsole() {
    const bool wasEnabled = consoleEnabled;
    consoleEnabled = !consoleEnabled;
    ConsoleAction* action = wasEnabled ? ConsoleCloseAction : ConsoleOpenAction;
    // An unset reference skips the action, but the flag has already flipped.
    if (action != nullptr) action->Activate();
}

}  // namespace DevConsole

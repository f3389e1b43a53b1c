/*
 * Draws the console window and turns its key events into submit, close, completion and history
 * actions. Each pass handles the keys first, then draws the log and finally the text field, which
 * returns the new input. Commands run through the submit action, while completion asks the command
 * table directly. The input line, the history and the position in it are the state the key
 * handlers share.
 */
#include "dev_console/ConsoleGUI.h"

#include <algorithm>

#include "base/Utf8.h"
#include "dev_console/ConsoleAction.h"
#include "dev_console/ConsoleCommandsRepository.h"
#include "dev_console/ConsoleLog.h"
#include "platform/engine/Application.h"

namespace DevConsole {

namespace {
int32_t CursorEnd(std::string_view text) {
    return static_cast<int32_t>(Engine::Utf8::Length(text));
}
}  // namespace

void ConsoleGUI::Start() {
    FitToScreen();
    TakeServices();
}

void ConsoleGUI::FitToScreen() {
    consoleRect = {0, 0, static_cast<float>(Engine::Screen::Width()),
                   static_cast<float>(std::min(MIN_CONSOLE_HEIGHT, Engine::Screen::Height()))};
}

void ConsoleGUI::TakeServices() {
    if (consoleLog == nullptr) consoleLog = &ConsoleLog::Instance();
    if (consoleCommandsRepository == nullptr)
        consoleCommandsRepository = &ConsoleCommandsRepository::Instance();
}

void ConsoleGUI::OnEnable() {
    // RenderWindow uses the flag up on its next pass, once the field exists to take the focus.
    focus = true;
}
void ConsoleGUI::OnDisable() {
    focus = true;
}

void ConsoleGUI::Update() {
    // The back-quote key that closes the window also types its character.
    if (input == "`") input.clear();
}

void ConsoleGUI::OnGUI() {
    Engine::GUILayout::Window(
        WINDOW_ID, consoleRect, [this](int32_t id) { RenderWindow(id); }, "Console");
}

void ConsoleGUI::RenderWindow(int32_t) {
    // Repeated here so that drawing also works before Start has run.
    TakeServices();
    if (fixPositionNextFrame) {
        MoveCursorToPos(CursorEnd(input));
        fixPositionNextFrame = false;
    }
    // Before the field is drawn, so they see a key before it does.
    HandleSubmit();
    HandleEscape();
    HandleTab();
    HandleUp();
    HandleDown();

    scrollPosition = Engine::GUILayout::BeginScrollView({0, scrollPosition}, false, true).y;
    if (consoleLog->fresh) {
        // Set after the view has begun, so the jump to the newest text shows on the next pass.
        // Clearing fresh lets the user scroll back until the log sets it again.
        scrollPosition = static_cast<float>(consoleLog->scrollLength);
        consoleLog->fresh = false;
    }
    Engine::GUILayout::Label(consoleLog->log);
    Engine::GUILayout::EndScrollView();

    Engine::GUI::SetNextControlName("input");
    input = Engine::GUILayout::TextField(input);
    if (focus) {
        Engine::GUI::FocusControl("input");
        focus = false;
    }
}

bool ConsoleGUI::KeyDown(std::string_view key) {
    return Engine::Event::current() == Engine::Event::KeyboardEvent(key);
}

void ConsoleGUI::HandleSubmit() {
    if (!KeyDown("[enter]") && !KeyDown("return")) return;
    // -1 means no history line is chosen, so the next Up starts at the newest.
    consoleHistoryPosition = -1;
    if (submitAction != nullptr) {
        // A command that throws leaves here: the line stays and is not remembered.
        submitAction->Activate();
        // Newest first: index 0 is the last submitted line. One line is added at a time, so
        // dropping one from the end keeps the limit.
        consoleHistoryCommands.insert(consoleHistoryCommands.begin(), input);
        if (consoleHistoryCommands.size() > static_cast<size_t>(maxConsoleHistorySize)) {
            consoleHistoryCommands.pop_back();
        }
    }
    input.clear();
}

void ConsoleGUI::HandleEscape() {
    if (!KeyDown("escape") && !KeyDown("`")) return;
    if (escapeAction != nullptr) escapeAction->Activate();
    input.clear();
}

void ConsoleGUI::HandleTab() {
    if (!KeyDown("tab") || input.empty()) return;
    const std::vector<std::string> matches = consoleCommandsRepository->SearchCommands(input);
    if (matches.size() == 1) {
        // The space ends the command name, so arguments can be typed straight away.
        input = matches.front() + " ";
        MoveCursorToPos(CursorEnd(input));
    } else if (matches.empty()) {
        consoleLog->Log("No commands start with \"" + input + "\".");
        input.clear();
    } else {
        consoleLog->Log("Commands starting with \"" + input + "\":");
        std::string common = matches.front();
        for (const std::string& match : matches) {
            consoleLog->Log(match);
            // Narrows the first match down to what all share: "give" and "gift" leave "gi". The
            // line can then be completed further by typing on.
            common = LargestSubString(common, match);
        }
        input = std::move(common);
        MoveCursorToPos(CursorEnd(input));
    }
}

void ConsoleGUI::HandleUp() {
    if (!KeyDown("up") || consoleHistoryCommands.empty()) return;
    const auto oldest = static_cast<int32_t>(consoleHistoryCommands.size()) - 1;
    // Moves to older lines and stops at the last one. With three lines, repeated presses give 0,
    // 1, 2, 2.
    consoleHistoryPosition = std::min(consoleHistoryPosition + 1, oldest);
    input = consoleHistoryCommands[consoleHistoryPosition];
    // The field adopts the line when it is drawn; the cursor follows next pass.
    fixPositionNextFrame = true;
}

void ConsoleGUI::HandleDown() {
    if (!KeyDown("down")) return;
    consoleHistoryPosition -= 1;
    // Down from the newest line goes from 0 to -1 and empties the input. Pressed again, -2 is set
    // back to -1, so the position does not drift.
    if (consoleHistoryPosition < 0 ||
        consoleHistoryPosition >= static_cast<int32_t>(consoleHistoryCommands.size())) {
        consoleHistoryPosition = -1;
        input.clear();
    } else {
        input = consoleHistoryCommands[consoleHistoryPosition];
    }
    MoveCursorToPos(CursorEnd(input));
}

void ConsoleGUI::MoveCursorToPos(int32_t position) {
    // Without an active text editor there is no cursor to move, and the call does nothing.
    if (Engine::TextEditor* editor = Engine::GUI::KeyboardTextEditor()) {
        editor->cursorIndex = editor->selectIndex = position;
    }
}

std::string ConsoleGUI::LargestSubString(std::string_view in1, std::string_view in2) {
    const size_t shorter = std::min(in1.size(), in2.size());
    size_t equal = 0;
    while (equal < shorter && in1[equal] == in2[equal]) ++equal;
    // Never end inside a character: back off to its first byte.
    const auto continues = [&](std::string_view text) {
        // UTF-8 continuation bytes have the form 10xxxxxx. C3 A9 and C3 A8 share one byte, but the
        // next one is a continuation, so the cut moves back from 1 to 0.
        return equal < text.size() && (static_cast<unsigned char>(text[equal]) & 0xC0) == 0x80;
    };
    while (equal > 0 && (continues(in1) || continues(in2))) --equal;
    return std::string(in1.substr(0, equal));
}

}  // namespace DevConsole

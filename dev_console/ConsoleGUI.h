#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/gui/Gui.h"

namespace DevConsole {

class ConsoleAction;
class ConsoleCommandsRepository;
class ConsoleLog;

// The console window: the console log in a scroll view above a one-line
// input field, at the top of the screen. Enter submits the line, Escape or
// back-quote runs the escape action, Tab completes command names, Up and
// Down walk the history of submitted lines.
class ConsoleGUI : public Engine::Component {
public:
    static constexpr int32_t WINDOW_ID = 50;
    static constexpr int32_t MIN_CONSOLE_HEIGHT = 300;  // the window is at most this high

    void Start() override;
    // The start step's rectangle for the screen as it is now; the player
    // calls it again when its terminal is resized.
    void FitToScreen();
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void OnGUI() override;

    Engine::Ref<ConsoleAction> escapeAction;
    Engine::Ref<ConsoleAction> submitAction;
    std::string input;

    // Submitted lines, newest first, and the one on the input line (-1: none).
    const std::vector<std::string>& ConsoleHistoryCommands() const { return consoleHistoryCommands; }
    int32_t ConsoleHistoryPosition() const { return consoleHistoryPosition; }
    const Engine::Rect& ConsoleRect() const { return consoleRect; }

private:
    void TakeServices();
    void RenderWindow(int32_t id);
    void HandleSubmit();
    void HandleEscape();
    void HandleTab();
    void HandleUp();
    void HandleDown();
    static bool KeyDown(std::string_view key);
    static void MoveCursorToPos(int32_t position);
    static std::string LargestSubString(std::string_view in1, std::string_view in2);

    ConsoleLog* consoleLog = nullptr;
    Engine::Rect consoleRect;
    bool focus = false;
    ConsoleCommandsRepository* consoleCommandsRepository = nullptr;
    const int32_t maxConsoleHistorySize = 100;
    int32_t consoleHistoryPosition = 0;
    std::vector<std::string> consoleHistoryCommands;
    bool fixPositionNextFrame = false;
    float scrollPosition = 0;
};

}  // namespace DevConsole

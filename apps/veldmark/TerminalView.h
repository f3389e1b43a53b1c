#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/Terminal.h"

// What the terminal shows of the loading screen.
struct LoadingScreenView {
    std::string status;
    bool barShown = true;
    float progress = 0;  // 0 to 1
    std::string numberLabel;
    bool boxShown = false;
    std::string message;
    std::string confirmCaption;
    std::string cancelCaption;
    // Once no loading screen is there: the text of the active scene's shown
    // labels, a row per line (the main scene's screen).
    std::vector<std::string> sceneLines;
    bool operator==(const LoadingScreenView&) const = default;
};

// The whole screen: the loading screen on top, the newest log lines below,
// and the rows of `gui` that hold something laid over them (with its cursor).
// `confirmSelected` marks the button that Enter presses.
std::string RenderScreen(const LoadingScreenView& view, bool confirmSelected,
                         const std::deque<std::string>& log, int width, int height,
                         const Engine::TextScreen& gui = {});

// The terminal in raw mode while it lives: draws when something changed and
// reads keys without blocking. As the GUI's front end it shows the GUI's
// windows over the loading screen; while one is shown every key goes to the
// GUI, otherwise the loading screen takes its own keys (left, right and Tab
// choose a button, Enter presses it) and the GUI gets the rest.
class TerminalView final : public Engine::FrontEnd {
public:
    enum class Key { None, Confirm, Cancel };

    TerminalView();
    ~TerminalView() override;
    TerminalView(const TerminalView&) = delete;
    TerminalView& operator=(const TerminalView&) = delete;

    // Whether standard input and output are a terminal.
    static bool Available();

    void AddLogLine(std::string line);
    void Draw(const LoadingScreenView& view);
    // The button pressed since the last call, if any.
    Key TakePress();

    Engine::Vector2 ScreenSize() const override;
    std::vector<Engine::Event> ReadEvents() override;
    void Present(const Engine::DrawList& drawList) override;
    bool Finished() const override { return false; }

private:
    bool TakeLoadingScreenKey(const Engine::Event& key);

    std::deque<std::string> m_Log;
    LoadingScreenView m_Shown;
    Engine::KeyDecoder m_Decoder;
    Engine::TextScreen m_Gui;
    bool m_GuiShown = false;
    Key m_Pressed = Key::None;
    bool m_Dirty = true;
    bool m_ConfirmSelected = true;
    bool m_Raw = false;
};

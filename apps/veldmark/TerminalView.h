#pragma once

#include <chrono>
#include <deque>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/Terminal.h"
#include "platform/gui/TerminalSession.h"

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

// The whole screen in `height` rows of `width` columns: the loading screen on
// top (its least needed rows left out when the rows are too few), the rows of
// `gui` that hold something laid over it, and the newest log lines, wrapped,
// in the rows that neither covers. `confirmSelected` marks the button that
// Enter presses; `styled` shows it in reverse video, else the rows are plain.
std::vector<std::string> ScreenLines(const LoadingScreenView& view, bool confirmSelected,
                                     const std::deque<std::string>& log, int width, int height,
                                     const Engine::TextScreen& gui, bool styled);
// The same drawn over the terminal's screen from its top left corner, with
// the GUI's cursor shown where it has one.
std::string RenderScreen(const LoadingScreenView& view, bool confirmSelected,
                         const std::deque<std::string>& log, int width, int height,
                         const Engine::TextScreen& gui = {});

// The player's screen as the GUI's front end: it shows the GUI's windows
// over the loading screen; while one is shown every key goes to the GUI,
// otherwise the loading screen takes its own keys (left, right and Tab choose
// a button, Enter presses it) and the GUI gets the rest.
class PlayerScreen : public Engine::FrontEnd {
public:
    enum class Key { None, Confirm, Cancel };

    void AddLogLine(std::string line);
    // Shows the frame's state of the loading screen.
    virtual void Draw(const LoadingScreenView& view) = 0;
    // The button pressed since the last call, if any.
    Key TakePress();

    Engine::Vector2 ScreenSize() const override;
    std::vector<Engine::Event> ReadEvents() override;
    void Present(const Engine::DrawList& drawList) override;

protected:
    virtual Engine::TerminalSession::Size Size() const = 0;
    // The frame's keys before the loading screen takes its own.
    virtual std::vector<Engine::Event> ReadKeys() = 0;
    // Whether `view` or anything else shown changed since the last draw;
    // remembers `view` as drawn.
    bool Changed(const LoadingScreenView& view);
    std::vector<std::string> Lines(bool styled) const;

    std::deque<std::string> m_Log;
    LoadingScreenView m_Shown;
    Engine::TextScreen m_Gui;
    bool m_ConfirmSelected = true;

private:
    bool TakeLoadingScreenKey(const Engine::Event& key);

    bool m_GuiShown = false;
    Key m_Pressed = Key::None;
    bool m_Dirty = true;
};

// The terminal of standard input and output while it lives (TerminalSession:
// raw keys, given back on Ctrl-Z and taken again after the continue, redrawn
// whole after that and at once when resized).
class TerminalView final : public PlayerScreen {
public:
    TerminalView();

    // Whether standard input and output are a terminal.
    static bool Available();

    void Draw(const LoadingScreenView& view) override;
    bool Finished() const override { return false; }
    // Returns when a key arrives, a signal comes or `timeout` has passed.
    void WaitForInput(std::chrono::milliseconds timeout) const { m_Session.WaitForInput(timeout); }

private:
    Engine::TerminalSession::Size Size() const override { return m_Session.GetSize(); }
    std::vector<Engine::Event> ReadKeys() override;

    Engine::TerminalSession m_Session;
    Engine::KeyDecoder m_Decoder;
    bool m_Redraw = true;
};

// The same screen on an 80 by 24 grid of its own, played by a key script
// (KeyScriptPlayer; its waits for a text look at this screen). It finishes
// two frames after the script ends; then `LastScreen` is what it showed.
class ScriptedView final : public PlayerScreen {
public:
    explicit ScriptedView(std::string_view script);

    void Draw(const LoadingScreenView& view) override;
    bool Finished() const override;
    std::string Failure() const override { return m_Script.Failure(); }
    // The rows of the last frame, trailing blanks left out.
    std::string LastScreen() const;

private:
    Engine::TerminalSession::Size Size() const override { return {80, 24}; }
    std::vector<Engine::Event> ReadKeys() override;

    Engine::KeyScriptPlayer m_Script;
    std::string m_Screen;
    int m_Idle = 0;
};

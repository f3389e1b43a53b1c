#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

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
    bool operator==(const LoadingScreenView&) const = default;
};

// Columns a text takes in a terminal (wide East Asian characters take two).
size_t DisplayWidth(const std::string& text);

// The whole screen: the loading screen on top, the newest log lines below.
// `confirmSelected` marks the button that Enter presses.
std::string RenderScreen(const LoadingScreenView& view, bool confirmSelected, const std::deque<std::string>& log,
                         int width, int height);

// The terminal in raw mode while it lives: draws when something changed and
// reads keys without blocking.
class TerminalView {
public:
    enum class Key { None, Confirm, Cancel };

    TerminalView();
    ~TerminalView();
    TerminalView(const TerminalView&) = delete;
    TerminalView& operator=(const TerminalView&) = delete;

    // Whether standard input and output are a terminal.
    static bool Available();

    void AddLogLine(std::string line);
    void Draw(const LoadingScreenView& view);
    // A key that answers the message box, if one was pressed.
    Key ReadKey(bool boxShown);

private:
    std::deque<std::string> m_Log;
    LoadingScreenView m_Shown;
    bool m_Dirty = true;
    bool m_ConfirmSelected = true;
    bool m_Raw = false;
};

#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace Engine {

// A terminal taken for a full-screen program: keys come without echo or line
// editing (the signal keys stay on), `enter` is written on taking it and
// `leave` on giving it back. It follows job control: the stop key (Ctrl-Z)
// gives the terminal back before the process stops; continued in the
// foreground it takes the terminal again and asks for a full redraw; in the
// background it neither reads nor draws. A resize asks for a full redraw.
// One session at a time: it owns the process's SIGTSTP, SIGCONT and
// SIGWINCH handling while it lives.
class TerminalSession {
public:
    TerminalSession(int input, int output, std::string enter, std::string leave);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Once a frame, before reading and drawing: stops here when the stop key
    // was pressed, takes the terminal back after a continue. True when the
    // whole screen must be drawn anew (taken again, or resized).
    bool Follow();
    // Taken and in the foreground: reading and drawing reach the user.
    bool Active() const { return m_Taken; }

    // The bytes that arrived; never waits. Empty while not active.
    std::string Read();
    // Writes while active; dropped otherwise.
    void Write(std::string_view bytes);
    // What giving the terminal back writes from now on.
    void SetLeave(std::string leave) { m_Leave = std::move(leave); }

    struct Size {
        int columns = 80;
        int rows = 24;
    };
    Size GetSize() const;

    // Returns when input arrives, a signal comes or `timeout` has passed.
    void WaitForInput(std::chrono::milliseconds timeout) const;

    struct Saved;

private:
    bool Foreground() const;
    void Take();
    void Give();

    int m_Input;
    int m_Output;
    std::string m_Enter;
    std::string m_Leave;
    bool m_Taken = false;
    std::unique_ptr<Saved> m_Saved;
};

}  // namespace Engine

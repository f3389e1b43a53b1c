#pragma once

#include <chrono>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/Gui.h"
#include "platform/gui/TerminalSession.h"

// The GUI's terminal front end: key presses in, the draw list out as a grid
// of characters, one cell `GUI::CharWidth` by `GUI::LineHeight` pixels.
namespace Engine {

// Turns the bytes a terminal sends for key presses into key-down events, and
// its SGR mouse reports of a primary-button press into tap events at the
// centre of the cell clicked.
class KeyDecoder {
public:
    // A sequence cut at the end of `bytes` waits for the next call; an
    // escape byte at the very end is the Escape key.
    std::vector<Event> Feed(std::string_view bytes);

private:
    std::string m_Pending;
};

// A key script, one step per line. A line "<wait SECONDS>" waits that long
// and "<wait-for TEXT>" until the screen shows TEXT; any other line is the
// keys of one frame: "<name>" presses the key of a key description
// ("<return>", "<[enter]>", "<up>", "<`>", "<<>" for '<'), "<tap C R>" taps
// the cell of column C and row R (from 1), every other character is typed.
// An empty line is a frame without keys.
struct KeyScriptStep {
    std::vector<Event> keys;
    double waitSeconds = 0;
    std::optional<std::string> waitFor;
    int line = 0;  // from 1
};
std::vector<KeyScriptStep> ParseKeyScript(std::string_view script);

// Plays a key script frame by frame against the clock and the screen.
class KeyScriptPlayer {
public:
    using Clock = std::chrono::steady_clock;
    // A "<wait-for>" gives up after `textTimeout`, which ends the script.
    explicit KeyScriptPlayer(std::string_view script,
                             std::chrono::milliseconds textTimeout = std::chrono::seconds(60));
    // This frame's keys; `screen` is the text the last frame showed.
    std::vector<Event> Next(Clock::time_point now, std::string_view screen);
    bool Done() const { return m_Next >= m_Steps.size(); }
    // Why the script ended early (a text that never showed); empty if not.
    const std::string& Failure() const { return m_Failure; }

private:
    std::vector<KeyScriptStep> m_Steps;
    std::chrono::milliseconds m_TextTimeout;
    size_t m_Next = 0;
    bool m_Waiting = false;
    Clock::time_point m_WaitStarted;
    std::string m_Failure;
};

struct TextScreen {
    std::vector<std::string> lines;  // UTF-8, no control characters
    int cursorRow = -1;              // the focused text field's cursor, -1 for none
    int cursorColumn = -1;
    // The lines joined with line feeds, trailing blanks dropped.
    std::string ToString() const;
};
TextScreen RenderText(const DrawList& drawList, int columns, int rows);

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    virtual Vector2 ScreenSize() const = 0;  // pixels
    // The key presses since the last call: one frame's input.
    virtual std::vector<Event> ReadEvents() = 0;
    virtual void Present(const DrawList& drawList) = 0;
    virtual bool Finished() const = 0;
    // Why it finished early, as a failure; empty if it did not.
    virtual std::string Failure() const { return {}; }
};

// Plays a key script, then two frames without keys so the last output
// settles, and writes the screen of the last frame to `out`.
class ScriptedFrontEnd final : public FrontEnd {
public:
    ScriptedFrontEnd(std::string_view script, std::ostream& out, int columns = 80, int rows = 24);
    Vector2 ScreenSize() const override;
    std::vector<Event> ReadEvents() override;
    void Present(const DrawList& drawList) override;
    bool Finished() const override;
    std::string Failure() const override { return m_Script.Failure(); }

private:
    KeyScriptPlayer m_Script;
    std::ostream& m_Out;
    int m_Columns;
    int m_Rows;
    std::string m_Screen;
    int m_Idle = 0;
    bool m_Written = false;
};

// A terminal (standard input and output by default) in raw mode on the
// alternate screen, given back when destroyed or stopped (TerminalSession);
// Ctrl-C or a termination signal finishes it.
class TerminalFrontEnd final : public FrontEnd {
public:
    explicit TerminalFrontEnd(int inputFd = 0, int outputFd = 1);
    ~TerminalFrontEnd() override;
    TerminalFrontEnd(const TerminalFrontEnd&) = delete;
    TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;

    Vector2 ScreenSize() const override;
    std::vector<Event> ReadEvents() override;
    void Present(const DrawList& drawList) override;
    bool Finished() const override { return Signal() != 0; }
    // Returns when a key arrives, a signal comes or `timeout` has passed.
    void WaitForInput(std::chrono::milliseconds timeout) const;
    // The interrupt or termination signal that finished it, else 0.
    static int Signal();

    struct Saved;

private:
    std::unique_ptr<Saved> m_Saved;
    TerminalSession m_Session;
    KeyDecoder m_Decoder;
    std::string m_LastFrame;
};

// The key script in `path` ("-": standard input), at most 16 MiB; false
// with `error` set when it cannot be read.
bool ReadKeyScript(const std::string& path, std::string& script, std::string& error);

// A scripted run over `scriptPath` ("-": standard input), else over
// standard input when that is no terminal, else the terminal. Null with
// `error` set when the script cannot be read.
std::unique_ptr<FrontEnd> OpenFrontEnd(const std::optional<std::string>& scriptPath, std::ostream& out,
                                       std::string& error);

}  // namespace Engine

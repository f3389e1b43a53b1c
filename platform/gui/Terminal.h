#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/Gui.h"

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

// A key script: one frame per line. "<name>" presses the key of a key
// description ("<return>", "<[enter]>", "<up>", "<`>", "<<>" for '<'),
// "<tap C R>" taps the cell of column C and row R (from 1); every other
// character is typed. An empty line is a frame without keys.
std::vector<std::vector<Event>> ParseKeyScript(std::string_view script);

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
};

// Plays a key script one line per frame, then two frames without keys so
// the last output settles, and writes the screen of the last frame to `out`.
class ScriptedFrontEnd final : public FrontEnd {
public:
    ScriptedFrontEnd(std::string_view script, std::ostream& out, int columns = 80, int rows = 24);
    Vector2 ScreenSize() const override;
    std::vector<Event> ReadEvents() override;
    void Present(const DrawList& drawList) override;
    bool Finished() const override;

private:
    std::vector<std::vector<Event>> m_Frames;
    std::ostream& m_Out;
    int m_Columns;
    int m_Rows;
    size_t m_Next = 0;
    int m_Idle = 0;
    bool m_Written = false;
};

// A terminal (standard input and output by default) in raw mode on the
// alternate screen, restored when destroyed; Ctrl-C or a termination signal
// finishes it.
class TerminalFrontEnd final : public FrontEnd {
public:
    explicit TerminalFrontEnd(int inputFd = 0, int outputFd = 1);
    ~TerminalFrontEnd() override;
    TerminalFrontEnd(const TerminalFrontEnd&) = delete;
    TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;

    Vector2 ScreenSize() const override;
    std::vector<Event> ReadEvents() override;
    void Present(const DrawList& drawList) override;
    bool Finished() const override;

    struct Saved;

private:
    int m_Input;
    int m_Output;
    KeyDecoder m_Decoder;
    std::string m_LastFrame;
    std::unique_ptr<Saved> m_Saved;
};

// A scripted run over `scriptPath`, else over standard input when that is
// no terminal, else the terminal. Null with `error` set when the script
// cannot be read.
std::unique_ptr<FrontEnd> OpenFrontEnd(const std::optional<std::string>& scriptPath, std::ostream& out,
                                       std::string& error);

}  // namespace Engine

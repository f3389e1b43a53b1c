/*
 * Turns terminal bytes or a key script into events, and draw lists into rows of character cells.
 * In a live terminal, KeyDecoder::Feed decodes what the session read, and Present writes the
 * rendered text when it differs from the last frame. In a scripted run, KeyScriptPlayer hands out
 * the parsed steps, and the text of one Present is what the next ReadEvents searches for a awaited
 * text. Both therefore count on ReadEvents and Present being called in turn, once per frame.
 * OpenFrontEnd chooses between the two.
 */
#include "platform/gui/Terminal.h"

#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX sigaction
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "base/Utf8.h"

namespace Engine {

namespace {

// Longest unfinished escape sequence kept for the next Feed. A longer one is dropped, so a run of
// digits without an end cannot make m_Pending grow.
constexpr size_t kMaxPendingSequence = 32;
constexpr size_t kMaxScriptBytes = 16 * 1024 * 1024;
constexpr int kSettleFrames = 2;

// Bytes that cannot lead a multi-byte character (continuation bytes, C0, C1, F5 and up) count as
// one byte, so Feed decodes them at once instead of waiting for bytes that would never complete
// them.
size_t Utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

EventModifiers ModifiersFromParameter(int parameter) {
    // xterm: 1 + (1 shift, 2 alt, 4 control)
    const int bits = parameter - 1;
    EventModifiers modifiers = EventModifiers::None;
    // A missing parameter arrives as 0 and gives bits -1, which has every bit set, so it must be
    // caught before the masks. Parameter 6 gives bits 5, which is shift and control.
    if (bits <= 0) return modifiers;
    if (bits & 1) modifiers = modifiers | EventModifiers::Shift;
    if (bits & 2) modifiers = modifiers | EventModifiers::Alt;
    if (bits & 4) modifiers = modifiers | EventModifiers::Control;
    return modifiers;
}

// The key of an escape sequence's final byte (and first parameter for "~").
KeyCode SequenceKey(char introducer, char final, int first) {
    switch (final) {
        case 'A':
            return KeyCode::UpArrow;
        case 'B':
            return KeyCode::DownArrow;
        case 'C':
            return KeyCode::RightArrow;
        case 'D':
            return KeyCode::LeftArrow;
        case 'H':
            return KeyCode::Home;
        case 'F':
            return KeyCode::End;
        case 'M':
            return introducer == 'O' ? KeyCode::KeypadEnter : KeyCode::None;
        case '~':
            switch (first) {
                case 1:
                case 7:
                    return KeyCode::Home;
                case 3:
                    return KeyCode::Delete;
                case 4:
                case 8:
                    return KeyCode::End;
                default:
                    return KeyCode::None;
            }
        default:
            return KeyCode::None;
    }
}

// Covers the C1 range as well as C0 and delete, because a terminal may act on those too: U+009B,
// for one, can start a control sequence.
bool IsControl(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
}

// Cell index of a pixel coordinate, kept far from integer overflow.
int Cell(float pixels, float unit) {
    // Casting a NaN or an infinity to int is undefined, so both become cell 0. The floor sends a
    // coordinate just left of the screen to cell -1 instead of rounding it to 0, and the clamp
    // leaves room for sums such as left + width.
    if (!std::isfinite(pixels)) return 0;
    return static_cast<int>(std::clamp(std::floor(pixels / unit), -1.0e6f, 1.0e6f));
}

struct Grid {
    int columns;
    int rows;
    std::vector<std::vector<std::string>> cells;

    Grid(int c, int r) : columns(c), rows(r), cells(r, std::vector<std::string>(c, " ")) {}

    // Cells inside `clip` (whole cells only).
    struct Bounds {
        int left, top, right, bottom;
        bool Contains(int row, int column) const {
            return row >= top && row < bottom && column >= left && column < right;
        }
    };
    // Rounds inward: -Cell(-x) is a ceiling, while the right and bottom edges use the floor. A
    // clip from 1.5 to 4.5 cells gives left 2 and right 4, so columns 2 and 3. The result is also
    // cut to the grid, which is why Put can index cells after Contains alone.
    Bounds Of(const Rect& clip) const {
        return {std::max(0, -Cell(-clip.x, GUI::CharWidth)), std::max(0, -Cell(-clip.y, GUI::LineHeight)),
                std::min(columns, Cell(clip.x + clip.width, GUI::CharWidth)),
                std::min(rows, Cell(clip.y + clip.height, GUI::LineHeight))};
    }

    // A wide character takes its cell and the next one, which holds the
    // empty text; writing over either half blanks the other.
    void Put(int row, int column, char32_t c, const Bounds& bounds) {
        if (!bounds.Contains(row, column)) return;
        // Control characters are replaced here so that text in a draw command cannot move the
        // cursor or start an escape sequence when the frame is written.
        c = c == '\t' ? U' ' : IsControl(c) ? U'?' : c;
        const int width = Utf8::DisplayWidth(c);
        // A wide character whose second half falls outside the bounds becomes a blank, since half
        // of it cannot be shown.
        if (width == 2 && !bounds.Contains(row, column + 1)) c = U' ';
        std::vector<std::string>& line = cells[row];
        const int last = column + (c == U' ' ? 1 : width) - 1;
        // An empty cell is the right half of an older wide character. With one in columns 4 and 5,
        // writing "a" at 5 blanks 4 through this line, and writing "a" at 4 blanks 5 through the
        // next.
        if (line[column].empty() && column > 0) line[column - 1] = " ";
        if (last + 1 < columns && line[last + 1].empty()) line[last + 1] = " ";
        std::string cell;
        Utf8::Append(cell, c);
        line[column] = std::move(cell);
        if (last > column) line[last].clear();
    }

    // One line of text from `column`, skipping the first `skip` code points;
    // returns the column after it.
    int Text(int row, int column, std::string_view text, const Bounds& bounds, int skip = 0) {
        size_t pos = 0;
        for (int index = 0; pos < text.size(); ++index) {
            const char32_t c = Utf8::Decode(text, pos);
            if (c == '\n') break;
            if (index < skip) continue;
            const int width = IsControl(c) ? 1 : Utf8::DisplayWidth(c);
            // Stops at the first character that would cross the right edge. Characters left of the
            // bounds are different: Put drops them, but the column still advances, so the visible
            // rest stays in its place.
            if (column + width > bounds.right) break;
            Put(row, column, c, bounds);
            column += width;
        }
        return column;
    }
};

// Cells the code points [from, to) of a one-line text take.
int Cells(std::string_view text, int from, int to) {
    int cells = 0;
    size_t pos = 0;
    // Positions count code points, not bytes or cells. A negative `to`, as from a field without a
    // cursor, ends the loop at once and gives 0.
    for (int index = 0; pos < text.size() && index < to; ++index) {
        const char32_t c = Utf8::Decode(text, pos);
        if (index >= from) cells += IsControl(c) ? 1 : Utf8::DisplayWidth(c);
    }
    return cells;
}

}  // namespace

std::vector<Event> KeyDecoder::Feed(std::string_view bytes) {
    // Bytes kept by the last call go in front of the new ones, so a sequence split between two
    // reads decodes as if it had come whole.
    std::string data = std::move(m_Pending);
    m_Pending.clear();
    data.append(bytes);
    std::vector<Event> events;
    const size_t n = data.size();
    size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(data[i]);
        if (b == 0x1B) {
            if (i + 1 == n) {
                events.push_back(Event::Key(KeyCode::Escape));
                ++i;
                continue;
            }
            const char next = data[i + 1];
            // ESC [ at the very end also enters here: j starts past n, so the two bytes are kept
            // until the next call shows whether a mouse report or a key follows.
            if (next == '[' && (i + 2 == n || data[i + 2] == '<')) {
                // SGR mouse report: ESC [ < button ; column ; row (M press, m release).
                size_t j = i + 3;
                int parameters[3] = {0, 0, 0};
                int count = 0;
                while (j < n && ((data[j] >= '0' && data[j] <= '9') || data[j] == ';')) {
                    if (data[j] == ';') {
                        count = std::min(count + 1, 2);
                    } else {
                        // The cap keeps a long run of digits from overflowing int. Surplus
                        // parameters run into the last slot instead of past the array.
                        parameters[count] = std::min(parameters[count] * 10 + (data[j] - '0'), 100000);
                    }
                    ++j;
                }
                if (j >= n) {
                    if (n - i <= kMaxPendingSequence) m_Pending = data.substr(i);
                    break;
                }
                // The primary button going down, without motion or wheel bits.
                if (data[j] == 'M' && (parameters[0] & ~(4 | 8 | 16)) == 0 && parameters[1] > 0 &&
                    parameters[2] > 0) {
                    // Reported cells count from 1, so column 3 becomes 2.5 cell widths, the middle
                    // of the cell with index 2. The check above lets modifiers through: button
                    // value 16 masks to 0, while a wheel value of 64 does not.
                    events.push_back(
                        Event::Tap({(static_cast<float>(parameters[1]) - 0.5f) * GUI::CharWidth,
                                    (static_cast<float>(parameters[2]) - 0.5f) * GUI::LineHeight}));
                }
                i = j + 1;
                continue;
            }
            if (next == '[' || next == 'O') {
                size_t j = i + 2;
                int parameters[2] = {0, 0};
                int count = 0;
                while (j < n && ((data[j] >= '0' && data[j] <= '9') || data[j] == ';')) {
                    if (data[j] == ';') {
                        count = std::min(count + 1, 1);
                    } else {
                        parameters[count] = std::min(parameters[count] * 10 + (data[j] - '0'), 1000);
                    }
                    ++j;
                }
                if (j == n) {
                    if (n - i <= kMaxPendingSequence) m_Pending = data.substr(i);
                    break;
                }
                // ESC [ 1 ; 5 C has final byte C and second parameter 5, so it gives the right
                // arrow with control. A sequence without a known key gives no event but is still
                // skipped with its final byte, which would otherwise be typed as text.
                const KeyCode key = SequenceKey(next, data[j], parameters[0]);
                if (key != KeyCode::None)
                    events.push_back(Event::Key(key, ModifiersFromParameter(parameters[1])));
                i = j + 1;
                continue;
            }
            // Escape before a printable character means that character with alt. Before anything
            // else it is the Escape key alone and the next byte is decoded afresh: ESC ESC [ A
            // gives Escape, then the up arrow.
            const auto c = static_cast<unsigned char>(next);
            if (c >= 0x20 && c < 0x7F) {
                Event event = Event::Typed(c);
                event.modifiers = event.modifiers | EventModifiers::Alt;
                events.push_back(event);
                i += 2;
            } else {
                events.push_back(Event::Key(KeyCode::Escape));
                ++i;
            }
            continue;
        }
        if (b == '\r' || b == '\n') {
            events.push_back(Event::Key(KeyCode::Return));
            i += (b == '\r' && i + 1 < n && data[i + 1] == '\n') ? 2 : 1;
        } else if (b == '\t') {
            events.push_back(Event::Key(KeyCode::Tab));
            ++i;
        } else if (b == 0x7F || b == 0x08) {
            events.push_back(Event::Key(KeyCode::Backspace));
            ++i;
        } else if (b < 0x20) {
            // Control and a letter arrive as the letter's place in the alphabet, so byte 3 gives
            // 'c' with control. Tab, line feed, return, backspace and escape were taken by the
            // earlier branches; 0 and 28 to 31 are dropped.
            if (b >= 1 && b <= 26) {
                events.push_back(Event::Key(static_cast<KeyCode>('a' + b - 1), EventModifiers::Control));
            }
            ++i;
        } else if (b < 0x80) {
            events.push_back(Event::Typed(b));
            ++i;
        } else {
            const size_t length = Utf8SequenceLength(b);
            // The lead byte promises more bytes than have arrived, so the character waits for the
            // next call rather than decoding as broken text.
            if (length > 1 && i + length > n) {
                m_Pending = data.substr(i);
                break;
            }
            size_t pos = i;
            const char32_t c = Utf8::Decode(data, pos);
            // A replacement character is passed on only when the input spells out its own UTF-8
            // bytes. Otherwise it stands for malformed input, which is skipped without an event.
            if (c != Utf8::ReplacementCharacter || data.compare(i, pos - i, "\xEF\xBF\xBD") == 0) {
                events.push_back(Event::Typed(c));
            }
            i = pos;
        }
    }
    return events;
}

namespace {

// "<wait SECONDS>" or "<wait-for TEXT>" as the whole line; false for keys.
bool ParseWait(std::string_view line, KeyScriptStep& step) {
    if (!line.starts_with('<') || !line.ends_with('>')) return false;
    const std::string_view inside = line.substr(1, line.size() - 2);
    if (inside.starts_with("wait-for ") && inside.size() > 9) {
        step.waitFor = std::string(inside.substr(9));
        return true;
    }
    if (!inside.starts_with("wait ")) return false;
    const std::string_view number = inside.substr(5);
    double seconds = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), seconds);
    // The whole text must be a number from 0 to 86400: "<wait 5s>" leaves "s" unread and fails.
    // The caller then reads a refused line as keys.
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(seconds) ||
        seconds < 0 || seconds > 86400)
        return false;
    step.waitSeconds = seconds;
    return true;
}

std::vector<Event> ParseKeyLine(std::string_view line) {
    std::vector<Event> frame;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == '<' && i + 2 < line.size()) {
            // The search skips the character after '<', so that in "<>>" the name is ">" and the
            // second '>' closes it.
            const size_t close = line.find('>', i + 2);
            int column = 0, row = 0;
            char trailing = 0;
            // The result must be exactly 2: in "tap 3 2x" the %c also matches and sscanf returns
            // 3, so the text is not a tap.
            if (close != std::string_view::npos &&
                std::sscanf(std::string(line.substr(i + 1, close - i - 1)).c_str(), "tap %4d %4d%c", &column,
                            &row, &trailing) == 2 &&
                column > 0 && row > 0) {
                frame.push_back(Event::Tap({(static_cast<float>(column) - 0.5f) * GUI::CharWidth,
                                            (static_cast<float>(row) - 0.5f) * GUI::LineHeight}));
                i = close + 1;
                continue;
            }
            if (close != std::string_view::npos) {
                // A name that yields no key-down falls through, and its '<' and the characters
                // after it are typed one by one.
                const Event key = Event::KeyboardEvent(line.substr(i + 1, close - i - 1));
                if (key.type == EventType::KeyDown) {
                    frame.push_back(key);
                    i = close + 1;
                    continue;
                }
            }
        }
        const size_t start = i;
        const char32_t c = Utf8::Decode(line, i);
        if (c == '\t') {
            frame.push_back(Event::Key(KeyCode::Tab));
        } else if (!IsControl(c) &&
                   (c != Utf8::ReplacementCharacter || line.compare(start, i - start, "\xEF\xBF\xBD") == 0)) {
            frame.push_back(Event::Typed(c));
        }
    }
    return frame;
}

}  // namespace

std::vector<KeyScriptStep> ParseKeyScript(std::string_view script) {
    std::vector<KeyScriptStep> steps;
    for (int number = 1; !script.empty(); ++number) {
        const size_t end = script.find('\n');
        std::string_view line = script.substr(0, end);
        // A final line feed adds no step: "a\n" is one step, while "a\n\n" is two, the second a
        // frame without keys.
        script = end == std::string_view::npos ? std::string_view() : script.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        KeyScriptStep& step = steps.emplace_back();
        step.line = number;
        if (!ParseWait(line, step)) step.keys = ParseKeyLine(line);
    }
    return steps;
}

KeyScriptPlayer::KeyScriptPlayer(std::string_view script, std::chrono::milliseconds textTimeout)
    : m_Steps(ParseKeyScript(script)), m_TextTimeout(textTimeout) {}

std::vector<Event> KeyScriptPlayer::Next(Clock::time_point now, std::string_view screen) {
    // A wait that is over moves on within the same call, so the keys after it are played in this
    // very frame. One call returns the keys of at most one step.
    while (m_Next < m_Steps.size()) {
        const KeyScriptStep& step = m_Steps[m_Next];
        // "<wait 0>" lands here too and passes as one frame without keys.
        if (!step.waitFor && step.waitSeconds <= 0) {
            ++m_Next;
            m_Waiting = false;
            return step.keys;
        }
        // The clock of a wait starts when the player first reaches the step, not when the script
        // starts. m_Waiting marks that m_WaitStarted belongs to the current step, so each way past
        // a wait clears it.
        if (!m_Waiting) {
            m_Waiting = true;
            m_WaitStarted = now;
        }
        if (step.waitFor) {
            // The text is looked for before the timeout is checked, so one that shows up just at
            // the deadline still counts.
            if (screen.find(*step.waitFor) != std::string_view::npos) {
                ++m_Next;
                m_Waiting = false;
                continue;
            }
            if (now - m_WaitStarted >= m_TextTimeout) {
                m_Failure =
                    "key script line " + std::to_string(step.line) + ": \"" + *step.waitFor +
                    "\" did not show within " +
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(m_TextTimeout).count()) +
                    " seconds";
                // Jumping to the end makes Done true, so the remaining steps are not played and
                // the front end can finish with the failure set.
                m_Next = m_Steps.size();
            }
            return {};
        }
        if (now - m_WaitStarted < std::chrono::duration<double>(step.waitSeconds)) return {};
        ++m_Next;
        m_Waiting = false;
    }
    return {};
}

std::string TextScreen::ToString() const {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // For a line of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, which
        // leaves the line empty.
        line = line.substr(0, line.find_last_not_of(' ') + 1);
        out.append(line);
        out.push_back('\n');
    }
    while (out.ends_with("\n\n")) out.pop_back();
    return out;
}

// Paints the commands in list order, so later ones cover earlier ones. Rects are turned into cells
// once per command, and Put does the clipping. The sizes are clamped first because a negative
// count would become a huge vector size.
TextScreen RenderText(const DrawList& drawList, int columns, int rows) {
    columns = std::clamp(columns, 0, 10000);
    rows = std::clamp(rows, 0, 10000);
    Grid grid(columns, rows);
    TextScreen screen;
    for (const DrawCommand& command : drawList) {
        const Grid::Bounds clip = grid.Of(command.clip);
        const int left = Cell(command.rect.x, GUI::CharWidth);
        const int top = Cell(command.rect.y, GUI::LineHeight);
        const int width = Cell(command.rect.width, GUI::CharWidth);
        const int height = Cell(command.rect.height, GUI::LineHeight);
        switch (command.kind) {
            case DrawKind::Window: {
                // A border needs two cells each way, or opposite edges would share a cell.
                if (width < 2 || height < 2) break;
                const int right = left + width - 1, bottom = top + height - 1;
                for (int r = top; r <= bottom; ++r) {
                    for (int c = left; c <= right; ++c) {
                        const bool edgeRow = r == top || r == bottom, edgeColumn = c == left || c == right;
                        const bool lit = command.highlighted;
                        grid.Put(r, c,
                                 edgeRow && edgeColumn ? (lit ? U'#' : U'+')
                                 : edgeRow             ? (lit ? U'=' : U'-')
                                 : edgeColumn          ? (lit ? U'#' : U'|')
                                                       : U' ',
                                 clip);
                    }
                }
                // The title starts two cells in and its bounds end two cells before the window
                // does. In a window ten cells wide from column 0 it can fill columns 2 to 7, which
                // keeps the right corner visible.
                if (!command.text.empty())
                    grid.Text(top, left + 2, " " + command.text + " ",
                              grid.Of(Rect{command.rect.x, command.rect.y,
                                           command.rect.width - 2 * GUI::CharWidth, GUI::LineHeight}));
                break;
            }
            case DrawKind::Label: {
                std::string_view text = command.text;
                for (int row = top; !text.empty() || row == top; ++row) {
                    const size_t end = text.find('\n');
                    if (row >= clip.bottom) break;
                    // Rows above the clip are not drawn but still use up their line of text. With
                    // top -2 and the clip starting at row 0, the third line lands on row 0.
                    if (row >= clip.top) grid.Text(row, left, text.substr(0, end), clip);
                    if (end == std::string_view::npos) break;
                    text.remove_prefix(end + 1);
                }
                break;
            }
            case DrawKind::TextField: {
                if (width <= 0 || height <= 0) break;
                // Scrolled by whole characters so the cursor's cell stays inside.
                int skip = 0;
                if (command.cursor >= 0) {
                    // One cell is held back for the cursor itself. With width 5 and the cursor
                    // after 8 narrow characters, skip stops at 4, and the cursor sits in the
                    // field's last cell.
                    while (skip < command.cursor && Cells(command.text, skip, command.cursor) > width - 1)
                        ++skip;
                }
                Grid::Bounds field = clip;
                field.right = std::min(field.right, left + width);
                grid.Text(top, left, command.text, field, skip);
                const int column = left + Cells(command.text, skip, command.cursor);
                if (command.cursor >= 0 && field.Contains(top, column)) {
                    screen.cursorRow = top;
                    screen.cursorColumn = column;
                }
                break;
            }
            case DrawKind::VerticalScrollbar: {
                if (height <= 0) break;
                int thumb = height, at = 0;
                // Content that fits leaves the thumb at full height. Otherwise the test also makes
                // `end` positive, so the division below is sound. With 10 rows and content four
                // times the view, the thumb is 2 rows; scrolled halfway, it starts at row 4 of the
                // 8 it can move.
                if (command.contentHeight > command.rect.height && command.contentHeight > 0) {
                    thumb = std::max(1, static_cast<int>(static_cast<float>(height) * command.rect.height /
                                                         command.contentHeight));
                    const float end = command.contentHeight - command.rect.height;
                    at = static_cast<int>(std::lround(static_cast<float>(height - thumb) *
                                                      std::clamp(command.scrollOffset / end, 0.0f, 1.0f)));
                }
                for (int r = 0; r < height; ++r)
                    grid.Put(top + r, left, r >= at && r < at + thumb ? U'#' : U':', clip);
                break;
            }
        }
    }
    for (auto& row : grid.cells) {
        std::string line;
        // The empty right half of a wide character adds nothing, so the character appears once in
        // the line.
        for (auto& cell : row) line += cell;
        screen.lines.push_back(std::move(line));
    }
    return screen;
}

ScriptedFrontEnd::ScriptedFrontEnd(std::string_view script, std::ostream& out, int columns, int rows)
    : m_Script(script), m_Out(out), m_Columns(columns), m_Rows(rows) {}

Vector2 ScriptedFrontEnd::ScreenSize() const {
    return {static_cast<float>(m_Columns) * GUI::CharWidth, static_cast<float>(m_Rows) * GUI::LineHeight};
}

std::vector<Event> ScriptedFrontEnd::ReadEvents() {
    if (!m_Script.Done()) return m_Script.Next(std::chrono::steady_clock::now(), m_Screen);
    // Counts frames read after the last step. The Present that follows the second one finds
    // Finished true and writes the output.
    ++m_Idle;
    return {};
}

void ScriptedFrontEnd::Present(const DrawList& drawList) {
    if (m_Written) return;
    // Rendered every frame, not just the last, because a "<wait-for>" step searches this text on
    // the next ReadEvents.
    m_Screen = RenderText(drawList, m_Columns, m_Rows).ToString();
    if (!Finished()) return;
    m_Written = true;
    m_Out << m_Screen << std::flush;
}

bool ScriptedFrontEnd::Finished() const {
    return m_Script.Done() && m_Idle >= kSettleFrames;
}

namespace {
// A signal handler may portably write only a few kinds of object, this type among them. The flag
// belongs to the process, so all terminal front ends share it.
volatile std::sig_atomic_t g_Interrupted = 0;
extern "C" void OnInterrupt(int signal) {
    g_Interrupted = signal;
}
}  // namespace

// The signal actions in force before the constructor, which the destructor puts back.
struct TerminalFrontEnd::Saved {
    struct sigaction interrupt {};
    struct sigaction terminate {};
};

// The first string enters the alternate screen, clears it and turns on click reports. The second
// undoes this in reverse and also shows the cursor, which Present may have hidden.
TerminalFrontEnd::TerminalFrontEnd(int inputFd, int outputFd)
    : m_Saved(std::make_unique<Saved>()),
      // Clicks are reported as SGR mouse sequences where the terminal can.
      m_Session(inputFd, outputFd, "\x1b[?1049h\x1b[H\x1b[2J\x1b[?1000h\x1b[?1006h",
                "\x1b[?1006l\x1b[?1000l\x1b[?25h\x1b[?1049l") {
    // Cleared before the handlers are installed, so a signal that ended an earlier front end does
    // not finish this one at once.
    g_Interrupted = 0;
    // Zeroed flags leave SA_RESTART off, so a signal interrupts a blocking read instead of letting
    // it resume.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &m_Saved->interrupt);
    ::sigaction(SIGTERM, &action, &m_Saved->terminate);
}

TerminalFrontEnd::~TerminalFrontEnd() {
    ::sigaction(SIGINT, &m_Saved->interrupt, nullptr);
    ::sigaction(SIGTERM, &m_Saved->terminate, nullptr);
}

Vector2 TerminalFrontEnd::ScreenSize() const {
    const TerminalSession::Size size = m_Session.GetSize();
    return {static_cast<float>(size.columns) * GUI::CharWidth,
            static_cast<float>(size.rows) * GUI::LineHeight};
}

std::vector<Event> TerminalFrontEnd::ReadEvents() {
    // Taken again after a stop or resized: the next frame is drawn whole.
    if (m_Session.Follow()) m_LastFrame.clear();
    return m_Decoder.Feed(m_Session.Read());
}

void TerminalFrontEnd::Present(const DrawList& drawList) {
    const Vector2 size = ScreenSize();
    const TextScreen screen =
        RenderText(drawList, Cell(size.x, GUI::CharWidth), Cell(size.y, GUI::LineHeight));
    std::string frame = "\x1b[H";
    for (size_t i = 0; i < screen.lines.size(); ++i) {
        frame += screen.lines[i];
        // Raw mode may not turn a line feed into a new line's start, hence the carriage return.
        // The last line gets no break, since one on the bottom row would scroll the screen.
        if (i + 1 < screen.lines.size()) frame += "\x1b[K\r\n";
    }
    if (screen.cursorRow >= 0) {
        // Terminal positions count from 1: row 0, column 4 becomes "1;5H".
        frame += "\x1b[" + std::to_string(screen.cursorRow + 1) + ";" +
                 std::to_string(screen.cursorColumn + 1) + "H\x1b[?25h";
    } else {
        frame += "\x1b[?25l";
    }
    // While the session is inactive m_LastFrame stays as it was, so a frame that was not written
    // is not mistaken for one on the screen.
    if (frame == m_LastFrame || !m_Session.Active()) return;
    // An empty m_LastFrame means the first frame, or one after ReadEvents saw a change, when old
    // content may remain on the screen.
    if (m_LastFrame.empty()) m_Session.Write("\x1b[2J");
    m_LastFrame = frame;
    m_Session.Write(frame);
}

void TerminalFrontEnd::WaitForInput(std::chrono::milliseconds timeout) const {
    m_Session.WaitForInput(timeout);
}

int TerminalFrontEnd::Signal() {
    return g_Interrupted;
}

bool ReadKeyScript(const std::string& path, std::string& script, std::string& error) {
    const bool standardInput = path == "-";
    std::ifstream file;
    if (!standardInput) {
        file.open(path, std::ios::binary);
        if (!file) {
            error = "Cannot open key script " + path;
            return false;
        }
    }
    std::istream& in = standardInput ? std::cin : file;
    const std::string name = standardInput ? "from standard input" : path;
    script.clear();
    char buffer[4096];
    // The last, short block makes read fail but still sets gcount. A script of 5000 bytes comes as
    // 4096 and then 904; the next read gets 0 and ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        script.append(buffer, static_cast<size_t>(in.gcount()));
        if (script.size() > kMaxScriptBytes) {
            error = "Key script " + name + " is larger than 16 MiB";
            return false;
        }
    }
    // Reaching the end sets the eof and fail bits as a matter of course, so only bad marks a real
    // read error.
    if (in.bad()) {
        error = "Cannot read key script " + name;
        return false;
    }
    return true;
}

// A scripted front end keeps a reference to `out`, which must outlive it. The script text itself
// is parsed during construction, so the local string may go.
std::unique_ptr<FrontEnd> OpenFrontEnd(const std::optional<std::string>& scriptPath, std::ostream& out,
                                       std::string& error) {
    if (!scriptPath && ::isatty(STDIN_FILENO)) return std::make_unique<TerminalFrontEnd>();
    std::string script;
    if (!ReadKeyScript(scriptPath ? *scriptPath : "-", script, error)) return nullptr;
    return std::make_unique<ScriptedFrontEnd>(script, out);
}

}  // namespace Engine

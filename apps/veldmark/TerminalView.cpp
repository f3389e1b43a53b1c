/*
 * Builds the player's screen as rows of text and turns key presses into button choices.
 * ScreenLines merges three layers: the loading screen's rows, the GUI's non-blank rows over them,
 * and the newest log rows in what stays free; Compose then adds the escape sequences for a
 * terminal. PlayerScreen holds the state these need and a dirty flag that key handling, logging
 * and Present set and Changed clears. The two views supply the keys and the size, and their Draw
 * must call Changed before Lines, because Lines draws the view that Changed has stored.
 */
#include "apps/veldmark/TerminalView.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/Utf8.h"

namespace {

using Engine::Utf8::DisplayWidth;

// The code point as the terminal shows it: control characters as blanks.
char32_t Shown(char32_t c) {
    // A raw line feed or escape inside a caption or log line would move the cursor and spoil the
    // column counts made from the text.
    return c < 0x20 || c == 0x7F ? U' ' : c;
}

// The longest prefix of `text` that fits in `columns`.
std::string Fit(const std::string& text, size_t columns) {
    std::string out;
    size_t used = 0;
    for (size_t pos = 0; pos < text.size();) {
        const char32_t c = Shown(Engine::Utf8::Decode(text, pos));
        const size_t w = static_cast<size_t>(DisplayWidth(c));
        // A double-width character that would cross the edge is left out whole, so the result can
        // be one column short of `columns`.
        if (used + w > columns) break;
        used += w;
        Engine::Utf8::Append(out, c);
    }
    return out;
}

// Gives exactly `columns` columns. Fit runs first so that the unsigned subtraction cannot go below
// zero.
std::string Pad(const std::string& text, size_t columns) {
    std::string out = Fit(text, columns);
    out.append(columns - DisplayWidth(out), ' ');
    return out;
}

// An odd blank goes to the right: text 5 wide in 10 columns gets 2 blanks before it and 3 after.
std::string Centre(const std::string& text, size_t columns) {
    const std::string fitted = Fit(text, columns);
    const size_t left = (columns - DisplayWidth(fitted)) / 2;
    return std::string(left, ' ') + Pad(fitted, columns - left);
}

// Takes a string, not a char, because the box and bar characters are several bytes long in UTF-8.
std::string Repeat(const char* piece, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += piece;
    return out;
}

// The rows `text` takes when wrapped at `columns`, cut between code points.
std::vector<std::string> Wrap(const std::string& text, size_t columns) {
    // Starts with one row, so an empty log line still takes a blank row of its own.
    std::vector<std::string> rows(1);
    size_t used = 0;
    for (size_t pos = 0; pos < text.size();) {
        const char32_t c = Shown(Engine::Utf8::Decode(text, pos));
        const size_t w = static_cast<size_t>(DisplayWidth(c));
        // Wider than a whole row, the character would overflow even a fresh one, so it is dropped.
        if (w > columns) continue;
        // A row is opened only when a character needs it: at 4 columns "abcdef" gives "abcd" and
        // "ef", while "abcd" leaves no empty row behind.
        if (used + w > columns) {
            rows.emplace_back();
            used = 0;
        }
        Engine::Utf8::Append(rows.back(), c);
        used += w;
    }
    return rows;
}

// The loading screen's rows, each with how much it is needed: when the
// terminal has too few rows, the least needed go first.
struct Row {
    std::string text;
    int need;
};
// The order is the rule: ScreenLines drops the lowest value first, so moving an entry changes what
// a small terminal still shows.
enum Need { Spacer = 1, Hint, Border, Bar, Status, Message, Buttons };

std::vector<Row> LoadingScreenRows(const LoadingScreenView& view, bool confirmSelected, size_t columns,
                                   bool styled) {
    // The side borders with their blanks take 4 columns. Below that the rows are drawn bare at
    // full width.
    const bool frame = columns >= 4;
    const size_t inner = frame ? columns - 4 : columns;
    std::vector<Row> rows;
    const auto framed = [&](const std::string& text, int need) {
        rows.push_back({frame ? "│ " + Pad(text, inner) + " │" : Pad(text, inner), need});
    };
    const auto border = [&](const char* left, const char* right) {
        rows.push_back(
            {columns >= 2 ? left + Repeat("─", columns - 2) + right : Repeat("─", columns), Border});
    };

    border("┌", "┐");
    if (!view.sceneLines.empty()) {
        for (const std::string& line : view.sceneLines) framed(line, Status);
    } else {
        framed(view.status, Status);
        if (view.barShown) {
            const std::string label = " " + view.numberLabel;
            // Two columns go to the brackets. With 76 inner columns and a label 4 wide including
            // its blank, the bar gets 70, and progress 0.5 fills 35 of them. The test keeps the
            // unsigned subtraction from wrapping when the label leaves no room.
            const size_t barWidth = inner > DisplayWidth(label) + 2 ? inner - DisplayWidth(label) - 2 : 0;
            // std::clamp would hand a NaN through, and lround has no defined result for it, so a
            // value that is not finite counts as 0.
            const float progress =
                std::isfinite(view.progress) ? std::clamp(view.progress, 0.0f, 1.0f) : 0.0f;
            const size_t filled = static_cast<size_t>(std::lround(progress * static_cast<float>(barWidth)));
            framed("[" + Repeat("█", filled) + Repeat("·", barWidth - filled) + "]" + label, Bar);
        } else {
            // A blank row stands in for the bar, so the rows below keep their place when it comes
            // or goes.
            framed("", Bar);
        }
    }
    if (view.boxShown) {
        framed("", Spacer);
        framed(Centre(view.message, inner), Message);
        std::string confirm = "[ " + view.confirmCaption + " ]";
        std::string cancel = "[ " + view.cancelCaption + " ]";
        std::string gap = "    ";
        // Narrowing goes in two steps, first the gap and then the captions. With 16 inner columns,
        // "[ Accept ]" and "[ Decline ]" need 25, and still 22 with the small gap; so the first is
        // cut to 7 columns and the second gets the 8 that remain.
        if (DisplayWidth(confirm) + DisplayWidth(cancel) + gap.size() > inner) gap = " ";
        if (DisplayWidth(confirm) + DisplayWidth(cancel) + gap.size() > inner) {
            const size_t half = inner > 1 ? (inner - 1) / 2 : 0;
            confirm = Fit(confirm, half);
            cancel = Fit(cancel, inner - gap.size() - DisplayWidth(confirm));
        }
        // Capped at `inner` so that the blanks computed on both sides cannot go below zero.
        const size_t used = std::min(inner, DisplayWidth(confirm) + gap.size() + DisplayWidth(cancel));
        const size_t left = (inner - used) / 2;
        const std::string on = styled ? "\x1b[7m" : "", off = styled ? "\x1b[0m" : "";
        const std::string buttons = std::string(left, ' ') + (confirmSelected ? on : "") + confirm + off +
                                    gap + (confirmSelected ? "" : on) + cancel + off +
                                    std::string(inner - left - used, ' ');
        // Pushed directly, not through `framed`: Pad would turn the escape bytes into blanks and
        // count the rest of each sequence as columns. The blanks on both sides are therefore
        // counted by hand above.
        rows.push_back({frame ? "│ " + buttons + " │" : buttons, Buttons});
        framed(Centre("←/→ or Tab choose, Enter presses", inner), Hint);
    }
    border("└", "┘");
    return rows;
}

}  // namespace

std::vector<std::string> ScreenLines(const LoadingScreenView& view, bool confirmSelected,
                                     const std::deque<std::string>& log, int width, int height,
                                     const Engine::TextScreen& gui, bool styled) {
    // A size of zero or less is taken as 1, so there is at least one row and one column to fill.
    const size_t columns = static_cast<size_t>(std::max(width, 1));
    const size_t rows = static_cast<size_t>(std::max(height, 1));
    std::vector<Row> screen = LoadingScreenRows(view, confirmSelected, columns, styled);
    // Each pass removes all rows of the lowest need, so both borders go together. With bar and box
    // shown there are 8 rows; at height 5 the spacer goes (7), then the hint (6), then the borders
    // (4), and the loop ends.
    while (screen.size() > rows) {
        const int least = std::min_element(screen.begin(), screen.end(), [](const Row& a, const Row& b) {
                              return a.need < b.need;
                          })->need;
        std::erase_if(screen, [least](const Row& row) { return row.need == least; });
    }

    std::vector<std::string> lines(rows);
    std::vector<bool> covered(rows, false);
    for (size_t row = 0; row < screen.size(); ++row) {
        lines[row] = std::move(screen[row].text);
        covered[row] = true;
    }
    for (size_t row = 0; row < gui.lines.size() && row < rows; ++row) {
        // A blank GUI row lets the loading screen or the log show through; any other replaces the
        // row over its full width.
        if (gui.lines[row].find_first_not_of(' ') == std::string::npos) continue;
        lines[row] = Pad(gui.lines[row], columns);
        covered[row] = true;
    }

    // The newest log rows, as many as the free rows hold, from the top of them.
    std::vector<size_t> free;
    for (size_t row = 0; row < rows; ++row) {
        if (!covered[row]) free.push_back(row);
    }
    std::deque<std::string> shown;
    // Walks back from the newest line and, inside a line, from its last wrapped row, so when space
    // runs out it is the oldest text that is cut. Pushing to the front restores reading order.
    for (auto line = log.rbegin(); line != log.rend() && shown.size() < free.size(); ++line) {
        std::vector<std::string> wrapped = Wrap(*line, columns);
        for (auto part = wrapped.rbegin(); part != wrapped.rend() && shown.size() < free.size(); ++part)
            shown.push_front(std::move(*part));
    }
    for (size_t i = 0; i < shown.size(); ++i) lines[free[i]] = std::move(shown[i]);

    // Rows after the last one that shows something stay off the screen.
    size_t used = rows;
    while (used > 1 && !covered[used - 1] && lines[used - 1].empty()) --used;
    // One row is kept even when all are empty, so the row number that TerminalView::Draw builds
    // from the count is at least 1.
    lines.resize(used);
    return lines;
}

namespace {

// The rows drawn over the terminal's screen, the GUI's cursor where it has one.
std::string Compose(const std::vector<std::string>& lines, const Engine::TextScreen& gui, int height) {
    // No line feed after the last row: on the bottom row it would scroll.
    std::string screen = "\x1b[H";
    for (size_t i = 0; i < lines.size(); ++i) screen += (i ? "\x1b[K\r\n" : "") + lines[i];
    // The last sequence clears what a taller frame before this one left below the final row.
    screen += "\x1b[K\x1b[J";
    if (gui.cursorRow >= 0 && gui.cursorRow < height) {
        // The GUI counts rows and columns from 0, the terminal from 1.
        screen += "\x1b[" + std::to_string(gui.cursorRow + 1) + ";" + std::to_string(gui.cursorColumn + 1) +
                  "H\x1b[?25h";
    } else {
        screen += "\x1b[?25l";
    }
    return screen;
}

}  // namespace

std::string RenderScreen(const LoadingScreenView& view, bool confirmSelected,
                         const std::deque<std::string>& log, int width, int height,
                         const Engine::TextScreen& gui) {
    return Compose(ScreenLines(view, confirmSelected, log, width, height, gui, true), gui, height);
}

void PlayerScreen::AddLogLine(std::string line) {
    m_Log.push_back(std::move(line));
    // Keeps the newest 500 lines; the 501st pushes out the oldest.
    if (m_Log.size() > 500) m_Log.pop_front();
    m_Dirty = true;
}

// Reading clears the press, so it is answered once. A second press before this call replaces the
// first.
PlayerScreen::Key PlayerScreen::TakePress() {
    return std::exchange(m_Pressed, Key::None);
}

Engine::Vector2 PlayerScreen::ScreenSize() const {
    const Engine::TerminalSession::Size size = Size();
    return {static_cast<float>(size.columns) * Engine::GUI::CharWidth,
            static_cast<float>(size.rows) * Engine::GUI::LineHeight};
}

std::vector<Engine::Event> PlayerScreen::ReadEvents() {
    std::vector<Engine::Event> events = ReadKeys();
    if (!m_GuiShown) {
        // m_GuiShown comes from the last Present, so keys are routed by the windows of the last
        // frame presented, not by those of the frame being built.
        std::erase_if(events, [this](const Engine::Event& key) { return TakeLoadingScreenKey(key); });
    }
    return events;
}

bool PlayerScreen::TakeLoadingScreenKey(const Engine::Event& key) {
    if (key.type != Engine::EventType::KeyDown) return false;
    switch (key.keyCode) {
        case Engine::KeyCode::LeftArrow:
        case Engine::KeyCode::RightArrow:
            m_ConfirmSelected = key.keyCode == Engine::KeyCode::LeftArrow;
            break;
        case Engine::KeyCode::Tab:
            m_ConfirmSelected = !m_ConfirmSelected;
            break;
        case Engine::KeyCode::Return:
        case Engine::KeyCode::KeypadEnter:
            // m_Shown is the view last passed to Changed, so Enter counts only for a box that was
            // already drawn. Without one the key is left for the GUI.
            if (!m_Shown.boxShown) return false;
            m_Pressed = m_ConfirmSelected ? Key::Confirm : Key::Cancel;
            // The next box starts with the confirm button chosen again.
            m_ConfirmSelected = true;
            break;
        default:
            return false;
    }
    m_Dirty = true;
    return true;
}

void PlayerScreen::Present(const Engine::DrawList& drawList) {
    // Other draw commands alone do not count as a shown GUI; `gui` then stays empty and the
    // loading screen keeps its keys.
    const bool shown = std::any_of(drawList.begin(), drawList.end(), [](const Engine::DrawCommand& command) {
        return command.kind == Engine::DrawKind::Window;
    });
    Engine::TextScreen gui;
    if (shown) {
        const Engine::TerminalSession::Size size = Size();
        gui = Engine::RenderText(drawList, size.columns, size.rows);
    }
    // Must be compared before m_Gui is overwritten below. An unchanged GUI leaves the flag alone,
    // so no frame is drawn for it.
    if (shown != m_GuiShown || gui.lines != m_Gui.lines || gui.cursorRow != m_Gui.cursorRow ||
        gui.cursorColumn != m_Gui.cursorColumn) {
        m_Dirty = true;
    }
    m_GuiShown = shown;
    m_Gui = std::move(gui);
}

// Consumes the dirty flag: a second call with the same view returns false unless something was
// marked in between.
bool PlayerScreen::Changed(const LoadingScreenView& view) {
    const bool changed = m_Dirty || !(view == m_Shown);
    m_Shown = view;
    m_Dirty = false;
    return changed;
}

std::vector<std::string> PlayerScreen::Lines(bool styled) const {
    const Engine::TerminalSession::Size size = Size();
    return ScreenLines(m_Shown, m_ConfirmSelected, m_Log, size.columns, size.rows, m_Gui, styled);
}

TerminalView::TerminalView() : m_Session(STDIN_FILENO, STDOUT_FILENO, "\x1b[?25l", "\x1b[?25h") {}

bool TerminalView::Available() {
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

std::vector<Engine::Event> TerminalView::ReadKeys() {
    // The flag stays set until a Draw gets through, so a change noticed while in the background is
    // still repainted later.
    if (m_Session.Follow()) m_Redraw = true;
    return m_Decoder.Feed(m_Session.Read());
}

void TerminalView::Draw(const LoadingScreenView& view) {
    // In the background nothing is drawn; taken again, all of it is.
    if (!m_Session.Active()) return;
    // Changed has to be the left operand: if m_Redraw could skip it, the new view would not be
    // stored and Lines would draw the old one.
    if (!Changed(view) && !m_Redraw) return;
    const std::vector<std::string> lines = Lines(true);
    m_Session.Write((m_Redraw ? "\x1b[2J" : "") + Compose(lines, m_Gui, Size().rows));
    m_Redraw = false;
    // Given back, the shell goes on below the frame.
    m_Session.SetLeave("\x1b[?25h\x1b[" + std::to_string(lines.size()) + ";1H\r\n");
}

ScriptedView::ScriptedView(std::string_view script) : m_Script(script) {}

std::vector<Engine::Event> ScriptedView::ReadKeys() {
    // The script is given the text of the last Draw, so it can react only to what has been shown.
    if (!m_Script.Done()) return m_Script.Next(Engine::KeyScriptPlayer::Clock::now(), m_Screen);
    // Counts only the calls made after the script has ended; Finished waits for two of them.
    ++m_Idle;
    return {};
}

void ScriptedView::Draw(const LoadingScreenView& view) {
    if (!Changed(view)) return;
    m_Screen.clear();
    for (const std::string& line : Lines(false)) m_Screen += line + "\n";
}

bool ScriptedView::Finished() const {
    // Two frames more, so the last keys' answers are shown.
    return m_Script.Done() && m_Idle >= 2;
}

std::string ScriptedView::LastScreen() const {
    std::string out;
    size_t start = 0;
    while (start < m_Screen.size()) {
        const size_t end = m_Screen.find('\n', start);
        std::string_view line(m_Screen.data() + start, end - start);
        // For a blank row the search gives npos, and adding 1 wraps to 0, which leaves an empty
        // line.
        line = line.substr(0, line.find_last_not_of(' ') + 1);
        out.append(line);
        out.push_back('\n');
        start = end + 1;
    }
    return out;
}

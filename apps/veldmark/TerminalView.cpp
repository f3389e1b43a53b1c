#include "apps/veldmark/TerminalView.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "base/Utf8.h"

namespace {

using Engine::Utf8::DisplayWidth;

termios g_Saved;

struct TerminalSize {
    int columns = 80;
    int rows = 24;
};

TerminalSize CurrentSize() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0)
        return {size.ws_col, size.ws_row};
    return {};
}

// The longest prefix of `text` that fits in `columns`, with control
// characters shown as blanks.
std::string Fit(const std::string& text, size_t columns) {
    std::string out;
    size_t used = 0;
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        const char32_t c = Engine::Utf8::Decode(text, pos);
        const size_t w = static_cast<size_t>(Engine::Utf8::DisplayWidth(c));
        if (used + w > columns) break;
        used += w;
        if (c < 0x20 || c == 0x7F)
            out += ' ';
        else if (c == Engine::Utf8::ReplacementCharacter)
            Engine::Utf8::Append(out, c);
        else
            out.append(text, start, pos - start);
    }
    return out;
}

std::string Pad(const std::string& text, size_t columns) {
    std::string out = Fit(text, columns);
    out.append(columns - DisplayWidth(out), ' ');
    return out;
}

std::string Centre(const std::string& text, size_t columns) {
    const std::string fitted = Fit(text, columns);
    const size_t left = (columns - DisplayWidth(fitted)) / 2;
    return std::string(left, ' ') + Pad(fitted, columns - left);
}

std::string Repeat(const char* piece, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += piece;
    return out;
}

}  // namespace

std::string RenderScreen(const LoadingScreenView& view, bool confirmSelected,
                         const std::deque<std::string>& log, int width, int height,
                         const Engine::TextScreen& gui) {
    const size_t columns = static_cast<size_t>(std::max(width, 20));
    const size_t inner = columns - 4;
    std::vector<std::string> lines;
    const auto framed = [&](const std::string& text) { lines.push_back("│ " + Pad(text, inner) + " │"); };

    lines.push_back("┌" + Repeat("─", columns - 2) + "┐");
    if (!view.sceneLines.empty()) {
        for (const std::string& line : view.sceneLines) framed(line);
    } else {
        framed(view.status);
        if (view.barShown) {
            const std::string label = " " + view.numberLabel;
            const size_t barWidth = inner > DisplayWidth(label) + 2 ? inner - DisplayWidth(label) - 2 : 0;
            const float progress =
                std::isfinite(view.progress) ? std::clamp(view.progress, 0.0f, 1.0f) : 0.0f;
            const size_t filled = static_cast<size_t>(std::lround(progress * static_cast<float>(barWidth)));
            framed("[" + Repeat("█", filled) + Repeat("·", barWidth - filled) + "]" + label);
        } else {
            framed("");
        }
    }
    if (view.boxShown) {
        framed("");
        framed(Centre(view.message, inner));
        const std::string confirm = "[ " + view.confirmCaption + " ]";
        const std::string cancel = "[ " + view.cancelCaption + " ]";
        const std::string on = "\x1b[7m", off = "\x1b[0m";
        const std::string buttons = confirm + "    " + cancel;
        const size_t left = inner > DisplayWidth(buttons) ? (inner - DisplayWidth(buttons)) / 2 : 0;
        std::string row = std::string(left, ' ') + (confirmSelected ? on : "") + confirm + off + "    " +
                          (confirmSelected ? "" : on) + cancel + off;
        const size_t used = left + DisplayWidth(buttons);
        lines.push_back("│ " + row + std::string(inner > used ? inner - used : 0, ' ') + " │");
        framed(Centre("←/→ choose, Enter presses", inner));
    }
    lines.push_back("└" + Repeat("─", columns - 2) + "┘");

    const size_t rows = static_cast<size_t>(std::max(height, static_cast<int>(lines.size()) + 1));
    const size_t logRows = rows - lines.size();
    const size_t first = log.size() > logRows ? log.size() - logRows : 0;
    for (size_t i = first; i < log.size(); ++i) lines.push_back(Fit(log[i], columns));

    for (size_t row = 0; row < gui.lines.size() && row < rows; ++row) {
        if (gui.lines[row].find_first_not_of(' ') == std::string::npos) continue;
        if (lines.size() <= row) lines.resize(row + 1);
        lines[row] = Pad(gui.lines[row], columns);
    }

    std::string screen = "\x1b[H";
    for (const auto& line : lines) screen += line + "\x1b[K\r\n";
    screen += "\x1b[J";
    if (gui.cursorRow >= 0 && static_cast<size_t>(gui.cursorRow) < rows) {
        screen += "\x1b[" + std::to_string(gui.cursorRow + 1) + ";" + std::to_string(gui.cursorColumn + 1) +
                  "H\x1b[?25h";
    } else {
        screen += "\x1b[?25l";
    }
    return screen;
}

TerminalView::TerminalView() {
    if (tcgetattr(STDIN_FILENO, &g_Saved) == 0) {
        termios raw = g_Saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        m_Raw = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    std::fputs("\x1b[?25l\x1b[2J", stdout);
    std::fflush(stdout);
}

TerminalView::~TerminalView() {
    if (m_Raw) tcsetattr(STDIN_FILENO, TCSANOW, &g_Saved);
    std::fputs("\x1b[?25h\n", stdout);
    std::fflush(stdout);
}

bool TerminalView::Available() {
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

void TerminalView::AddLogLine(std::string line) {
    m_Log.push_back(std::move(line));
    if (m_Log.size() > 500) m_Log.pop_front();
    m_Dirty = true;
}

void TerminalView::Draw(const LoadingScreenView& view) {
    if (!m_Dirty && view == m_Shown) return;
    const TerminalSize size = CurrentSize();
    std::fputs(RenderScreen(view, m_ConfirmSelected, m_Log, size.columns, size.rows, m_Gui).c_str(), stdout);
    std::fflush(stdout);
    m_Shown = view;
    m_Dirty = false;
}

TerminalView::Key TerminalView::TakePress() {
    return std::exchange(m_Pressed, Key::None);
}

Engine::Vector2 TerminalView::ScreenSize() const {
    const TerminalSize size = CurrentSize();
    return {static_cast<float>(size.columns) * Engine::GUI::CharWidth,
            static_cast<float>(size.rows) * Engine::GUI::LineHeight};
}

std::vector<Engine::Event> TerminalView::ReadEvents() {
    std::string bytes;
    char buffer[256];
    // Bounded, so a flood of input cannot hold up the frame.
    for (int reads = 0; m_Raw && reads < 64; ++reads) {
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) break;
        bytes.append(buffer, static_cast<size_t>(count));
    }
    std::vector<Engine::Event> events = m_Decoder.Feed(bytes);
    if (!m_GuiShown) {
        std::erase_if(events, [this](const Engine::Event& key) { return TakeLoadingScreenKey(key); });
    }
    return events;
}

bool TerminalView::TakeLoadingScreenKey(const Engine::Event& key) {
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
            if (!m_Shown.boxShown) return false;
            m_Pressed = m_ConfirmSelected ? Key::Confirm : Key::Cancel;
            m_ConfirmSelected = true;
            break;
        default:
            return false;
    }
    m_Dirty = true;
    return true;
}

void TerminalView::Present(const Engine::DrawList& drawList) {
    const bool shown = std::any_of(drawList.begin(), drawList.end(), [](const Engine::DrawCommand& command) {
        return command.kind == Engine::DrawKind::Window;
    });
    Engine::TextScreen gui;
    if (shown) {
        const TerminalSize size = CurrentSize();
        gui = Engine::RenderText(drawList, size.columns, size.rows);
    }
    if (shown != m_GuiShown || gui.lines != m_Gui.lines || gui.cursorRow != m_Gui.cursorRow ||
        gui.cursorColumn != m_Gui.cursorColumn) {
        m_Dirty = true;
    }
    m_GuiShown = shown;
    m_Gui = std::move(gui);
}

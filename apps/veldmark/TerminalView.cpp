#include "apps/veldmark/TerminalView.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "framework/core/Utf8.h"

namespace {

termios g_Saved;

bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}

// The longest prefix of `text` that fits in `columns`, with control
// characters shown as blanks.
std::string Fit(const std::string& text, size_t columns) {
    std::string out;
    size_t used = 0;
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        const char32_t c = Korvane::Utf8::Decode(text, pos);
        const size_t w = IsWide(c) ? 2 : 1;
        if (used + w > columns) break;
        used += w;
        if (c < 0x20 || c == 0x7F)
            out += ' ';
        else if (c == Korvane::Utf8::ReplacementCharacter)
            Korvane::Utf8::Append(out, c);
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

size_t DisplayWidth(const std::string& text) {
    size_t width = 0;
    for (size_t pos = 0; pos < text.size();) width += IsWide(Korvane::Utf8::Decode(text, pos)) ? 2 : 1;
    return width;
}

std::string RenderScreen(const LoadingScreenView& view, bool confirmSelected, const std::deque<std::string>& log,
                         int width, int height) {
    const size_t columns = static_cast<size_t>(std::max(width, 20));
    const size_t inner = columns - 4;
    std::vector<std::string> lines;
    const auto framed = [&](const std::string& text) { lines.push_back("│ " + Pad(text, inner) + " │"); };

    lines.push_back("┌" + Repeat("─", columns - 2) + "┐");
    framed(view.status);
    if (view.barShown) {
        const std::string label = " " + view.numberLabel;
        const size_t barWidth = inner > DisplayWidth(label) + 2 ? inner - DisplayWidth(label) - 2 : 0;
        const float progress = std::isfinite(view.progress) ? std::clamp(view.progress, 0.0f, 1.0f) : 0.0f;
        const size_t filled = static_cast<size_t>(std::lround(progress * static_cast<float>(barWidth)));
        framed("[" + Repeat("█", filled) + Repeat("·", barWidth - filled) + "]" + label);
    } else {
        framed("");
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

    std::string screen = "\x1b[H";
    for (const auto& line : lines) screen += line + "\x1b[K\r\n";
    screen += "\x1b[J";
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

bool TerminalView::Available() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

void TerminalView::AddLogLine(std::string line) {
    m_Log.push_back(std::move(line));
    if (m_Log.size() > 500) m_Log.pop_front();
    m_Dirty = true;
}

void TerminalView::Draw(const LoadingScreenView& view) {
    if (!m_Dirty && view == m_Shown) return;
    winsize size{};
    int width = 80, height = 24;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        width = size.ws_col;
        height = size.ws_row;
    }
    std::fputs(RenderScreen(view, m_ConfirmSelected, m_Log, width, height).c_str(), stdout);
    std::fflush(stdout);
    m_Shown = view;
    m_Dirty = false;
}

TerminalView::Key TerminalView::ReadKey(bool boxShown) {
    char buffer[32];
    const ssize_t count = m_Raw ? read(STDIN_FILENO, buffer, sizeof buffer) : 0;
    Key key = Key::None;
    for (ssize_t i = 0; i < count; ++i) {
        const char c = buffer[i];
        if (c == '\x1b' && i + 2 < count && buffer[i + 1] == '[') {
            const char arrow = buffer[i + 2];
            if (arrow == 'C' || arrow == 'D') {
                m_ConfirmSelected = arrow == 'D';
                m_Dirty = true;
            }
            i += 2;
        } else if (c == '\t') {
            m_ConfirmSelected = !m_ConfirmSelected;
            m_Dirty = true;
        } else if ((c == '\n' || c == '\r') && boxShown) {
            key = m_ConfirmSelected ? Key::Confirm : Key::Cancel;
        }
    }
    if (key != Key::None) {
        m_ConfirmSelected = true;
        m_Dirty = true;
    }
    return key;
}

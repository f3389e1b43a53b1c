#include "platform/gui/TerminalSession.h"

#include <poll.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX sigaction
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace Engine {

namespace {

volatile std::sig_atomic_t g_StopAsked = 0;
volatile std::sig_atomic_t g_Continued = 0;
volatile std::sig_atomic_t g_Resized = 0;

extern "C" void OnStopKey(int) {
    g_StopAsked = 1;
}
extern "C" void OnContinue(int) {
    g_Continued = 1;
}
extern "C" void OnResize(int) {
    g_Resized = 1;
}

// Without SA_RESTART: a signal ends what waits for input.
void Handle(int signal, void (*handler)(int), struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, previous);
}

}  // namespace

struct TerminalSession::Saved {
    termios mode{};
    bool haveMode = false;
    struct sigaction stop {};
    struct sigaction resume {};
    struct sigaction resize {};
};

TerminalSession::TerminalSession(int input, int output, std::string enter, std::string leave)
    : m_Input(input),
      m_Output(output),
      m_Enter(std::move(enter)),
      m_Leave(std::move(leave)),
      m_Saved(std::make_unique<Saved>()) {
    // The modes can be read from the background too; they are what is
    // given back.
    m_Saved->haveMode = ::tcgetattr(m_Input, &m_Saved->mode) == 0;
    g_StopAsked = 0;
    g_Continued = 0;
    g_Resized = 0;
    Handle(SIGTSTP, OnStopKey, &m_Saved->stop);
    Handle(SIGCONT, OnContinue, &m_Saved->resume);
    Handle(SIGWINCH, OnResize, &m_Saved->resize);
    if (Foreground()) Take();
}

TerminalSession::~TerminalSession() {
    if (m_Taken) Give();
    ::sigaction(SIGTSTP, &m_Saved->stop, nullptr);
    ::sigaction(SIGCONT, &m_Saved->resume, nullptr);
    ::sigaction(SIGWINCH, &m_Saved->resize, nullptr);
}

// A terminal that is not the process's controlling one knows no jobs: it is
// always in the foreground.
bool TerminalSession::Foreground() const {
    const pid_t group = ::tcgetpgrp(m_Input);
    return group == -1 || group == ::getpgrp();
}

void TerminalSession::Take() {
    if (m_Saved->haveMode) {
        termios raw = m_Saved->mode;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
        // Reads return what is there, at once.
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(m_Input, TCSANOW, &raw);
    }
    m_Taken = true;
    Write(m_Enter);
}

void TerminalSession::Give() {
    Write(m_Leave);
    if (m_Saved->haveMode) ::tcsetattr(m_Input, TCSANOW, &m_Saved->mode);
    m_Taken = false;
}

bool TerminalSession::Follow() {
    bool redraw = false;
    if (g_StopAsked) {
        g_StopAsked = 0;
        if (m_Taken) Give();
        // Stopped the way the key would have stopped it, so the shell tells
        // the user; this returns once the process is continued.
        struct sigaction mine {};
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        ::sigaction(SIGTSTP, &standard, &mine);
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTSTP);
        ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
        ::raise(SIGTSTP);
        ::sigaction(SIGTSTP, &mine, nullptr);
        g_Continued = 1;
    }
    if (g_Continued) {
        // The shell may have changed the modes while the process stood.
        g_Continued = 0;
        m_Taken = false;
    }
    if (g_Resized) {
        g_Resized = 0;
        redraw = true;
    }
    const bool foreground = Foreground();
    if (foreground && !m_Taken) {
        Take();
        redraw = true;
    } else if (!foreground) {
        m_Taken = false;
    }
    return redraw;
}

std::string TerminalSession::Read() {
    std::string bytes;
    if (!m_Taken) return bytes;
    char buffer[256];
    // Bounded, so a flood of input cannot hold up the frame.
    for (int reads = 0; reads < 64; ++reads) {
        pollfd ready{m_Input, POLLIN, 0};
        if (::poll(&ready, 1, 0) != 1 || !(ready.revents & POLLIN)) break;
        const ssize_t got = ::read(m_Input, buffer, sizeof buffer);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
}

void TerminalSession::Write(std::string_view bytes) {
    while (m_Taken && !bytes.empty()) {
        const ssize_t written = ::write(m_Output, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

TerminalSession::Size TerminalSession::GetSize() const {
    winsize size{};
    if (::ioctl(m_Output, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0)
        return {size.ws_col, size.ws_row};
    return {};
}

void TerminalSession::WaitForInput(std::chrono::milliseconds timeout) const {
    pollfd ready{m_Input, POLLIN, 0};
    const int wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 0));
    ::poll(&ready, m_Taken ? 1 : 0, wait);
}

}  // namespace Engine

/*
 * Writes a small text report when the process gets a fatal signal, then passes the signal on to
 * the handler that was there before. Install sets the handlers once, Arm and Disarm switch report
 * writing on and off, and SetAttributeLines prepares text ahead of time. The handler can't safely
 * allocate or lock, so all it needs sits in static buffers and atomics filled beforehand. The
 * layout it writes is the one ParseFatalReport reads.
 */
#include "platform/crashreport/FatalSignals.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX sigaction
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>

namespace CrashReport::FatalSignals {
namespace {

constexpr int Signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Same index as Signals: entry i is the action that was in place for Signals[i].
struct sigaction g_Previous[std::size(Signals)];
char g_ReportPath[4096];
std::atomic<bool> g_Armed{false};
// Never cleared, so the process writes at most one report even if several threads fault.
std::atomic_flag g_Handling = ATOMIC_FLAG_INIT;
void* g_Frames[128];
// Attribute lines, double-buffered: the handler reads the published one while
// SetAttributeLines fills the other.
char g_AttributeLines[2][8192];
// Index of the buffer the handler may read; -1 until lines are first set.
std::atomic<int> g_PublishedLines{-1};
std::mutex g_LinesMutex;
// Room to run the handler when the fault was a stack overflow.
alignas(16) char g_AlternateStack[64 * 1024];

// write may take only part of the data or be interrupted, so it loops until everything is out. Any
// other error abandons the rest.
void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void WriteText(int fd, const char* text) {
    WriteAll(fd, text, std::strlen(text));
}

// Fills the buffer from its end, so 11 lands in the last two bytes. The do-while makes zero come
// out as "0"; negative values are written as 0 too.
void WriteDecimal(int fd, int value) {
    char digits[12];
    size_t pos = sizeof digits;
    unsigned magnitude = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
        digits[--pos] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0 && pos > 0);
    WriteAll(fd, digits + pos, sizeof digits - pos);
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "SIGNAL";
    }
}

void WriteReport(int signal) {
    const int fd = open(g_ReportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    WriteText(fd, "signal ");
    WriteDecimal(fd, signal);
    WriteText(fd, " ");
    WriteText(fd, SignalName(signal));
    WriteText(fd, "\n");
    const int lines = g_PublishedLines.load();
    if (lines >= 0) WriteText(fd, g_AttributeLines[lines]);
    // backtrace is safe here because Install already ran it once (its first
    // call loads the unwinder); backtrace_symbols_fd does not allocate.
    const int count = backtrace(g_Frames, static_cast<int>(std::size(g_Frames)));
    backtrace_symbols_fd(g_Frames, count, fd);
    close(fd);
}

void Handle(int signal, siginfo_t*, void*) {
    const int savedErrno = errno;
    // Armed is tested first, so a signal that arrives while disarmed doesn't use up the single
    // report.
    if (g_Armed.load() && !g_Handling.test_and_set()) WriteReport(signal);

    // Hand over to whoever handled the signal before us; the signal stays
    // blocked until we return, so the re-raised one reaches that handler.
    for (size_t i = 0; i < std::size(Signals); ++i) {
        if (Signals[i] != signal) continue;
        struct sigaction previous = g_Previous[i];
        // If the signal had been ignored, the re-raised one would be discarded, so the default
        // action is used instead. The flag is tested first because sa_handler is meaningful only
        // without SA_SIGINFO.
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
            previous.sa_handler = SIG_DFL;
        sigaction(signal, &previous, nullptr);
    }
    errno = savedErrno;
    raise(signal);
}

}  // namespace

void Install() {
    static std::once_flag once;
    // A second run would save Handle as its own predecessor, and handing over would then loop
    // forever.
    std::call_once(once, [] {
        void* frame[1];
        backtrace(frame, 1);

        stack_t stack{};
        stack.ss_sp = g_AlternateStack;
        stack.ss_size = sizeof g_AlternateStack;
        sigaltstack(&stack, nullptr);

        struct sigaction action {};
        action.sa_sigaction = Handle;
        // SA_ONSTACK selects the alternate stack. SA_NODEFER must stay out, since Handle relies on
        // the signal being blocked while it runs.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(Signals); ++i) sigaction(Signals[i], &action, &g_Previous[i]);
    });
}

bool Arm(const std::filesystem::path& reportFile) {
    const std::string& path = reportFile.native();
    // Disarmed during the copy, so a signal arriving then skips the report instead of opening a
    // half-written path. A path too long to fit with its terminator leaves reports off.
    g_Armed.store(false);
    if (path.size() >= sizeof g_ReportPath) return false;
    std::memcpy(g_ReportPath, path.c_str(), path.size() + 1);
    g_Armed.store(true);
    return true;
}

// The handlers stay installed and still pass signals on.
void Disarm() {
    g_Armed.store(false);
}

void SetAttributeLines(std::string_view lines) {
    std::lock_guard lock(g_LinesMutex);
    // Picks the buffer that isn't published: -1 and 1 give 0, and 0 gives 1.
    const int target = g_PublishedLines.load() == 0 ? 1 : 0;
    char* buffer = g_AttributeLines[target];
    if (lines.size() >= sizeof g_AttributeLines[0]) {
        // Cuts after the last newline that leaves room for the terminator, so no partial line is
        // kept. If there is no such newline, nothing is kept.
        const size_t end = lines.rfind('\n', sizeof g_AttributeLines[0] - 2);
        lines = end == std::string_view::npos ? std::string_view() : lines.substr(0, end + 1);
    }
    std::memcpy(buffer, lines.data(), lines.size());
    buffer[lines.size()] = '\0';
    // Published last, once the text and its terminator are in place.
    g_PublishedLines.store(target);
}

}  // namespace CrashReport::FatalSignals

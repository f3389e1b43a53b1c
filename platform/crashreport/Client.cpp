/*
 * Collects crash reports, keeps them as files in a spool folder and uploads them from a thread of
 * its own. Capture adds the process attributes, runs the filter on the caller's thread and queues
 * the event. Run writes queued events to the spool, trims it and sends the files in name order.
 * Start publishes the options, arms the signal handlers and starts the thread; before it, events
 * are refused. Reports left by a fatal signal are read in after a later start. m_Mutex guards the
 * queue, settings and pass counters, and Run releases it for file and network work.
 */
#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/crashreport/CrashReport.h"
#include "platform/crashreport/FatalSignals.h"
#include "platform/crashreport/Upload.h"
#include "platform/engine/EngineLog.h"

namespace CrashReport {
namespace fs = std::filesystem;
namespace {

constexpr const char* SpoolExtension = ".json";
// A spool or report file larger than this is not ours: it is removed.
constexpr std::uintmax_t MaxFileSize = 1 << 20;

// The spool's entries with the extension, files or not (a link or a folder
// there is not ours either), in name order.
std::vector<fs::path> FilesWithExtension(const fs::path& directory, std::string_view extension) {
    std::vector<fs::path> files;
    std::error_code error;
    // A folder that is missing or cannot be read ends the loop through the error code, so the
    // caller sees an empty or shorter list and no exception.
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == extension) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A regular file of at most MaxFileSize, opened without following a link
// (a link in the spool could name any file the player may read).
std::optional<std::string> ReadSmallFile(const fs::path& file) {
    // O_NONBLOCK keeps the open from hanging on a named pipe. The type and size are checked on the
    // open descriptor, so they belong to the very file that is read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> text;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uintmax_t>(info.st_size) <= MaxFileSize) {
        std::string bytes(static_cast<size_t>(info.st_size), '\0');
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        // A file that shrank while being read comes up short and counts as unreadable, so half a
        // report is never returned.
        if (done == bytes.size()) text = std::move(bytes);
    }
    ::close(fd);
    return text;
}

}  // namespace

std::optional<std::string> ReadSpooledReport(const std::filesystem::path& file) {
    auto text = ReadSmallFile(file);
    if (!text || !IsReportJson(*text)) return std::nullopt;
    return text;
}

namespace {

std::string Demangle(const char* name) {
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free. A name it cannot read is
    // returned unchanged.
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                         std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

std::string CurrentStackTrace() {
    void* frames[128];
    const int count = backtrace(frames, 128);
    // backtrace_symbols returns one block that holds the array and its strings, so a single free
    // releases it. If it returns null the trace is empty.
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), std::free);
    std::string text;
    // Frame 0 is this function.
    for (int i = 1; symbols && i < count; ++i) {
        text += symbols.get()[i];
        text += '\n';
    }
    return text;
}

std::string RandomId() {
    // One generator per thread needs no lock. Two 64-bit numbers give 32 hex digits, and the 33rd
    // character is the terminator.
    thread_local std::mt19937_64 random{std::random_device{}()};
    char text[33];
    std::snprintf(text, sizeof text, "%016" PRIx64 "%016" PRIx64, random(), random());
    return text;
}

}  // namespace

Client::Client() = default;

Client::~Client() {
    {
        // The flags are set under the lock so that Run cannot miss them between testing its
        // condition and going to sleep. The lock is released before the join, because Run needs it
        // to finish.
        std::lock_guard lock(m_Mutex);
        m_Stopping = true;
        m_Abort = true;
        if (m_ArmedSignals) FatalSignals::Disarm();
    }
    m_Wake.notify_all();
    m_PassDone.notify_all();
    if (m_Thread.joinable()) m_Thread.join();
}

Client& Client::Instance() {
    static Client client;
    return client;
}

void Client::Configure(Settings settings) {
    // Run reads the spool folder, file limit and retry interval anew each round, but the endpoint,
    // the options hook and the signal setting count from the next Start.
    std::lock_guard lock(m_Mutex);
    m_Settings = std::move(settings);
}

void Client::Start() {
    std::shared_ptr<RuntimeOptionsConfiguration> hook;
    Options options;
    bool catchSignals = false;
    fs::path directory;
    {
        std::lock_guard lock(m_Mutex);
        hook = m_Settings.runtimeConfiguration;
        options.endpoint = m_Settings.endpoint;
        catchSignals = m_Settings.catchFatalSignals;
        directory = m_Settings.spoolDirectory;
    }
    // Called without the lock, so the hook may itself use the client.
    if (hook) hook->Configure(options);
    auto applied = std::make_shared<const Options>(std::move(options));

    // The handlers go in at the first start, disabled or not, so that a
    // runtime started later (the JVM) chains to them.
    if (catchSignals) FatalSignals::Install();

    std::lock_guard lock(m_Mutex);
    // Published as a shared constant object: a thread still working with the previous options
    // keeps them alive. It has to be set before the thread starts, since Run dereferences it.
    m_Options = applied;
    if (!applied->enabled) {
        if (m_ArmedSignals) FatalSignals::Disarm();
        return;
    }
    std::error_code error;
    fs::create_directories(directory, error);
    if (!fs::is_directory(directory, error) && !m_WarnedSpoolFolder) {
        // A file or a dangling link in its place: nothing can be spooled.
        Engine::Debug::LogWarning("Crash report spool folder is not a folder, reports are not kept: " +
                                  directory.string());
        m_WarnedSpoolFolder = true;
    }
    if (catchSignals) {
        // The name is chosen once and kept over later starts, because ImportFatalReports
        // recognises this run's own file by it.
        if (m_FatalReportFile.empty()) {
            const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch());
            m_FatalReportFile = directory / ("fatal-" + std::to_string(now.count()) + "-" +
                                             std::to_string(getpid()) + FatalSignals::ReportExtension);
        }
        m_ArmedSignals = FatalSignals::Arm(m_FatalReportFile);
    }
    m_ImportRequested = true;
    // Asks for a pass at once, even while Run is waiting for its retry time.
    ++m_PassRequested;
    if (!m_Thread.joinable()) m_Thread = std::thread([this] { Run(); });
    m_Wake.notify_all();
}

bool Client::IsEnabled() const {
    std::lock_guard lock(m_Mutex);
    return m_Options && m_Options->enabled;
}

std::optional<Event> Client::Filter(const Options& options, Event event, const Hint& hint) const {
    if (!options.beforeSend) return event;
    // Copied first, because the filter receives the event by move and the original is gone if it
    // throws. An empty result from the filter drops the report.
    Event unfiltered = event;
    try {
        return options.beforeSend(std::move(event), hint);
    } catch (...) {
        // A broken filter must not hide crashes.
        Engine::Debug::LogWarning("Crash report filter failed; the report is sent unfiltered");
        return unfiltered;
    }
}

namespace {
struct ProcessAttributes {
    std::mutex mutex;
    Attributes values;
};
ProcessAttributes& TheAttributes() {
    // Created on first use, so attributes can be set from other static initialisers.
    static ProcessAttributes attributes;
    return attributes;
}
// Names and values stay on one line of a fatal report.
std::string OneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return line;
}
}  // namespace

// An empty value removes the attribute; a known name is overwritten in its place.
void SetAttribute(std::string_view name, std::string_view value) {
    ProcessAttributes& attributes = TheAttributes();
    std::lock_guard lock(attributes.mutex);
    auto& values = attributes.values;
    auto it =
        std::find_if(values.begin(), values.end(), [&](const auto& entry) { return entry.first == name; });
    if (value.empty()) {
        if (it != values.end()) values.erase(it);
    } else if (it != values.end()) {
        it->second = value;
    } else {
        values.emplace_back(name, value);
    }
    // The whole block is rebuilt and handed over under the lock, so an older set cannot replace a
    // newer one. A name such as "a=b" becomes "a_b", which leaves the first '=' of a line as the
    // end of the name.
    std::string lines;
    for (const auto& [key, text] : values) {
        std::string safeKey = OneLine(key);
        std::replace(safeKey.begin(), safeKey.end(), '=', '_');
        lines += "attribute " + safeKey + "=" + OneLine(text) + "\n";
    }
    FatalSignals::SetAttributeLines(lines);
}

Attributes CurrentAttributes() {
    ProcessAttributes& attributes = TheAttributes();
    std::lock_guard lock(attributes.mutex);
    return attributes.values;
}

// Returns true once the event is queued, which does not mean that it was delivered. Attributes are
// copied at this moment, so later changes do not affect the event, and one that the event already
// carries wins over the process-wide value.
bool Client::Capture(Event event, Hint hint) {
    for (auto& attribute : CurrentAttributes()) {
        const bool own = std::any_of(event.attributes.begin(), event.attributes.end(),
                                     [&](const auto& entry) { return entry.first == attribute.first; });
        if (!own) event.attributes.push_back(std::move(attribute));
    }
    std::shared_ptr<const Options> options;
    {
        std::lock_guard lock(m_Mutex);
        options = m_Options;
    }
    if (!options || !options->enabled) return false;
    // Runs without the lock, so a slow filter does not hold up other threads.
    auto kept = Filter(*options, std::move(event), hint);
    if (!kept) return false;
    {
        std::lock_guard lock(m_Mutex);
        if (m_Stopping) return false;
        // When the queue is full the oldest event gives way. A limit of 0 counts as 1, which also
        // keeps pop_front away from an empty queue.
        if (m_Queue.size() >= std::max<size_t>(m_Settings.maxQueuedEvents, 1)) m_Queue.pop_front();
        m_Queue.push_back({std::move(*kept), std::chrono::system_clock::now()});
    }
    m_Wake.notify_all();
    return true;
}

bool Client::CaptureMessage(std::string message) {
    return Capture(Event{std::move(message), std::nullopt});
}

bool Client::CaptureException(const std::exception_ptr& error) {
    // Rethrowing a null pointer is not allowed, so it is turned away here.
    if (!error) return false;
    ExceptionInfo info;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        info.type = Demangle(typeid(caught).name());
        info.message = caught.what();
    } catch (...) {
        // Names thrown values that are not a std::exception; throw 42 gives "int".
        const std::type_info* type = abi::__cxa_current_exception_type();
        info.type = type ? Demangle(type->name()) : "unknown";
    }
    // Shows where the exception was reported, not where it was thrown: the stack between the two
    // is already unwound.
    info.stackTrace = CurrentStackTrace();
    Event event;
    event.message = info.message.empty() ? info.type : info.type + ": " + info.message;
    event.exception = std::move(info);
    event.level = Level::Fatal;
    return Capture(std::move(event), Hint{Origin::Exception});
}

// Asks for one pass and waits for it at most for the timeout. True means that nothing is left in
// the queue or the spool; reports that were refused or dropped count as done too.
bool Client::Flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_Mutex);
    if (m_Thread.joinable() && !m_Stopping) {
        const uint64_t target = ++m_PassRequested;
        m_Wake.notify_all();
        // The wait gives up the lock, which Run needs to finish the pass. Any pass with this
        // number or a later one will do.
        m_PassDone.wait_for(lock, timeout, [&] { return m_PassCompleted >= target || m_Stopping; });
    }
    const bool queueEmpty = m_Queue.empty();
    const fs::path directory = m_Settings.spoolDirectory;
    lock.unlock();
    return queueEmpty && FilesWithExtension(directory, SpoolExtension).empty();
}

size_t Client::SpooledCount() const {
    fs::path directory;
    {
        std::lock_guard lock(m_Mutex);
        directory = m_Settings.spoolDirectory;
    }
    return FilesWithExtension(directory, SpoolExtension).size();
}

void Client::Run() {
    std::unique_lock lock(m_Mutex);
    while (true) {
        const auto due = [&] {
            return m_Stopping || !m_Queue.empty() || m_PassRequested > m_PassCompleted ||
                   (m_RetryAt && std::chrono::steady_clock::now() >= *m_RetryAt);
        };
        if (m_RetryAt)
            m_Wake.wait_until(lock, *m_RetryAt, due);
        else
            m_Wake.wait(lock, due);

        auto options = m_Options;
        const fs::path directory = m_Settings.spoolDirectory;
        const size_t maxFiles = std::max<size_t>(m_Settings.maxSpooledFiles, 1);
        const auto retryInterval = m_Settings.retryInterval;
        std::deque<Queued> queued;
        // Taking the whole queue at once lets Capture go on adding events while the files are
        // written.
        queued.swap(m_Queue);
        const bool import = std::exchange(m_ImportRequested, false);
        // Remembered before the lock is released: a Flush that arrives during the pass gets a
        // higher number and so a pass of its own.
        const uint64_t requested = m_PassRequested;
        const bool retryDue = m_RetryAt && std::chrono::steady_clock::now() >= *m_RetryAt;
        // New events during an outage are only spooled until the next try.
        const bool upload = requested > m_PassCompleted || retryDue || !m_RetryAt;
        const bool stopping = m_Stopping;
        lock.unlock();

        // During shutdown only the spooling is done; importing and uploading wait for the next
        // run.
        if (import && !stopping) ImportFatalReports(directory, *options);
        for (const auto& item : queued) Spool(directory, item.event, item.time);
        TrimSpool(directory, maxFiles);
        bool ok = true;
        if (upload && !stopping && options->enabled && !options->endpoint.empty())
            ok = UploadPass(directory, options->endpoint);

        lock.lock();
        if (stopping) break;
        if (upload) {
            // Without an upload the number stays, so Flush is not told of a pass that did not take
            // place.
            m_PassCompleted = std::max(m_PassCompleted, requested);
            if (ok)
                m_RetryAt.reset();
            else
                m_RetryAt = std::chrono::steady_clock::now() + retryInterval;
        }
        m_PassDone.notify_all();
        if (m_Stopping) break;
    }
    // Events still queued at shutdown are kept for the next run.
    std::deque<Queued> rest;
    // Filled only when the stop came during the last round. Capture refuses events from then on,
    // so nothing can follow these.
    rest.swap(m_Queue);
    const fs::path directory = m_Settings.spoolDirectory;
    lock.unlock();
    for (const auto& item : rest) Spool(directory, item.event, item.time);
    m_PassDone.notify_all();
}

void Client::ImportFatalReports(const fs::path& directory, const Options& options) {
    for (const auto& file : FilesWithExtension(directory, FatalSignals::ReportExtension)) {
        // This run's own file may still be needed by the armed handlers.
        if (file == m_FatalReportFile) continue;
        if (auto text = ReadSmallFile(file)) {
            std::error_code error;
            // The file's last write stands for the time of the crash, which belongs to an earlier
            // run.
            const auto written = fs::last_write_time(file, error);
            const auto time = error ? std::chrono::system_clock::now()
                                    : std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                                          std::chrono::file_clock::to_sys(written));
            if (auto event = Filter(options, ParseFatalReport(*text), Hint{Origin::FatalSignal}))
                Spool(directory, *event, time);
        }
        std::error_code error;
        // Removed whether it was spooled, filtered out or unreadable; otherwise it would be
        // imported again at each start.
        fs::remove(file, error);
    }
}

void Client::Spool(const fs::path& directory, const Event& event,
                   std::chrono::system_clock::time_point time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    char name[64];
    // The padded milliseconds come first, so name order is time order, as in
    // 1700000000000-4242-00000001. The process id and the sequence keep apart events of the same
    // millisecond.
    std::snprintf(name, sizeof name, "%013lld-%d-%08" PRIu64, static_cast<long long>(ms),
                  static_cast<int>(getpid()), ++m_Sequence);
    const fs::path target = directory / (std::string(name) + SpoolExtension);
    const fs::path partial = directory / (std::string(name) + ".part");
    // A spool folder that is none was told once at the start.
    if (std::error_code error; !fs::is_directory(directory, error)) return;
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << EventJson(event, RandomId(), time);
        // A partial file that could not be written stays behind until TrimSpool removes it.
        if (!out.flush()) {
            Engine::Debug::LogWarning("Crash report could not be spooled: " + partial.string());
            return;
        }
    }
    // Renamed only when complete, so the uploader never sends half a file.
    std::error_code error;
    fs::rename(partial, target, error);
    if (error) fs::remove(partial, error);
}

void Client::TrimSpool(const fs::path& directory, size_t maxFiles) const {
    auto files = FilesWithExtension(directory, SpoolExtension);
    std::error_code error;
    if (files.size() > maxFiles) {
        Engine::Debug::LogWarning("Crash reports dropped: the " + std::to_string(files.size() - maxFiles) +
                                  " oldest, beyond the spool's " + std::to_string(maxFiles));
    }
    // Names sort by time, so the front holds the oldest: with 5 files and a limit of 3, indexes 0
    // and 1 go. Adding on the left avoids an unsigned subtraction below zero.
    for (size_t i = 0; i + maxFiles < files.size(); ++i) fs::remove(files[i], error);
    // Spooling runs on this thread only, so a partial file here was left by
    // a run that stopped while writing.
    for (const auto& partial : FilesWithExtension(directory, ".part")) fs::remove(partial, error);
}

// Returns false when the pass was aborted or an upload failed, which makes Run set a retry time.
// Files not reached stay in the spool.
bool Client::UploadPass(const fs::path& directory, const std::string& endpoint) {
    size_t damaged = 0;
    // Said once a pass, however the pass ends.
    struct DamagedNote {
        // A reference, so the destructor sees the final count on every way out of the function.
        const size_t& count;
        ~DamagedNote() {
            if (count > 0)
                Engine::Debug::LogWarning("Crash reports dropped: " + std::to_string(count) +
                                          " damaged in the spool");
        }
    } note{damaged};
    for (const auto& file : FilesWithExtension(directory, SpoolExtension)) {
        if (m_Abort) return false;
        std::error_code error;
        const auto body = ReadSpooledReport(file);
        if (!body) {
            fs::remove(file, error);
            ++damaged;
            continue;
        }
        std::string failure;
        switch (PostJson(endpoint, *body, m_Abort, failure)) {
            case UploadResult::Sent:
                fs::remove(file, error);
                // The next outage is worth a warning again.
                m_WarnedUpload = false;
                break;
            case UploadResult::Rejected:
                Engine::Debug::LogWarning("Crash report refused by the server (" + failure + "), removed");
                // If kept, the refused report would be sent again on every pass.
                fs::remove(file, error);
                break;
            case UploadResult::Failed:
                // Warns once per outage, and not when the failure comes from shutting down.
                if (!m_WarnedUpload && !m_Abort) {
                    Engine::Debug::LogWarning("Crash report upload failed (" + failure +
                                              "), kept for a later try");
                    m_WarnedUpload = true;
                }
                // Ends the pass at the first failure instead of trying the remaining files against
                // the same endpoint.
                return false;
        }
    }
    return true;
}

}  // namespace CrashReport

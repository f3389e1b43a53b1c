#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// The crash-report client: events reported from any thread, uncaught
// exceptions and fatal signals, spooled under the persistent data path and
// uploaded as JSON by a background thread.
namespace CrashReport {

enum class Level { Error, Fatal };

struct ExceptionInfo {
    std::string type;
    std::string message;
    // Missing when the exception came without one.
    std::optional<std::string> stackTrace;
};

// A report's attributes: name and value, in the order they were set.
using Attributes = std::vector<std::pair<std::string, std::string>>;

struct Event {
    std::string message;
    std::optional<ExceptionInfo> exception;
    Level level = Level::Error;
    Attributes attributes = {};
};

// Process-wide attributes that every report carries from now on: events
// captured later (an attribute the event sets itself wins) and the reports
// of fatal signals. Setting a name again replaces its value; an empty value
// removes it. Safe on any thread.
void SetAttribute(std::string_view name, std::string_view value);
Attributes CurrentAttributes();

// Where an event came from; passed to the before-send filter.
enum class Origin { Report, Exception, FatalSignal };
struct Hint {
    Origin origin = Origin::Report;
};

// Returns the event to send, or std::nullopt to drop it. May be called on
// several threads at once.
using BeforeSendFilter = std::function<std::optional<Event>(Event event, const Hint& hint)>;

// The options one start of the client runs with, as the run-time hook leaves
// them.
struct Options {
    bool enabled = true;
    BeforeSendFilter beforeSend;
    // Upload address (http or https); empty means events stay spooled.
    std::string endpoint;
};

// Run-time option hook: called during every start, on the starting thread.
class RuntimeOptionsConfiguration {
public:
    virtual ~RuntimeOptionsConfiguration() = default;
    virtual void Configure(Options& options) = 0;
};

struct BuildToolOptions {
    bool uploadDebugSymbols = false;
};

// Build-time option hook, for the build that packages the application.
class BuildTimeOptionsConfiguration {
public:
    virtual ~BuildTimeOptionsConfiguration() = default;
    virtual void Configure(Options& options, BuildToolOptions& buildToolOptions) = 0;
};

// What the application fixes before the first start.
struct Settings {
    std::string endpoint;
    std::filesystem::path spoolDirectory;
    std::shared_ptr<RuntimeOptionsConfiguration> runtimeConfiguration;
    // Writes a report of a fatal signal to the spool folder. The handlers are
    // process-wide: at most one client should ask for them.
    bool catchFatalSignals = false;
    // Pause after a failed upload before the spool is tried again.
    std::chrono::milliseconds retryInterval{30000};
    // Events waiting to be spooled, and spooled files kept; the oldest go.
    size_t maxQueuedEvents = 256;
    size_t maxSpooledFiles = 100;
};

class Client {
public:
    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The player's client, started when the application loads.
    static Client& Instance();

    void Configure(Settings settings);

    // Runs the run-time hook on this thread and applies its options. When
    // enabled: reports of an earlier fatal signal are queued, the upload
    // thread runs and retries the spool at once.
    void Start();

    bool IsEnabled() const;

    // Filters the event on this thread and queues it for the upload thread;
    // false when disabled or dropped by the filter. Never blocks on I/O.
    bool Capture(Event event, Hint hint = {});
    bool CaptureMessage(std::string message);
    // An exception that reached the top level; the stack trace is the
    // caller's stack.
    bool CaptureException(const std::exception_ptr& error);

    // Waits until the upload thread has spooled every queued event and made
    // one upload pass after this call; true when the spool is empty then.
    bool Flush(std::chrono::milliseconds timeout);

    // Files waiting in the spool folder (events not yet uploaded).
    size_t SpooledCount() const;

private:
    struct Queued {
        Event event;
        std::chrono::system_clock::time_point time;
    };

    void Run();
    void ImportFatalReports(const std::filesystem::path& directory, const Options& options);
    void Spool(const std::filesystem::path& directory, const Event& event,
               std::chrono::system_clock::time_point time);
    void TrimSpool(const std::filesystem::path& directory, size_t maxFiles) const;
    bool UploadPass(const std::filesystem::path& directory, const std::string& endpoint);
    std::optional<Event> Filter(const Options& options, Event event, const Hint& hint) const;

    mutable std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::condition_variable m_PassDone;
    Settings m_Settings;
    std::shared_ptr<const Options> m_Options;
    std::deque<Queued> m_Queue;
    // Upload passes asked for (start, flush) and finished; a failed pass
    // sets the time of the next try.
    uint64_t m_PassRequested = 0;
    uint64_t m_PassCompleted = 0;
    bool m_ImportRequested = false;
    std::optional<std::chrono::steady_clock::time_point> m_RetryAt;
    bool m_Stopping = false;
    std::atomic<bool> m_Abort{false};
    bool m_ArmedSignals = false;
    std::filesystem::path m_FatalReportFile;
    uint64_t m_Sequence = 0;
    bool m_WarnedUpload = false;
    bool m_WarnedSpoolFolder = false;
    std::thread m_Thread;
};

// The text of a fatal-signal report file as an event; never fails.
Event ParseFatalReport(std::string_view text);

// The JSON body of one upload.
std::string EventJson(const Event& event, std::string_view eventId,
                      std::chrono::system_clock::time_point time);

// Whether the text reads back as what EventJson writes: an object with the
// id, time, level and message as texts, an exception object and attributes
// of texts where present.
bool IsReportJson(std::string_view text);

// A spooled report as it is posted: a regular file (never through a link)
// of at most 1 MiB that reads back as a report; nothing otherwise.
std::optional<std::string> ReadSpooledReport(const std::filesystem::path& file);

}  // namespace CrashReport

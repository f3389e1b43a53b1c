#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/packages/ContentFormat.h"

// Background machinery of the package system (internal): one thread that
// runs every HTTP transfer through a curl multi handle, and a small pool of
// threads for blocking file work (reads, checks, syncs, renames).
namespace Packages::Detail {

double MonotonicSeconds();

// One HTTP GET. Filled in by its owner, then handed to TransferLoop::Submit;
// from then on only the loop thread touches it until `done` runs (on the loop
// thread). `Abort` may be called from any thread.
struct Transfer {
    std::string url;
    // No byte for this long, or less than 1 KiB/s averaged over it, ends the
    // transfer. There is no total deadline.
    double windowSeconds = 60;
    double notBefore = 0;  // MonotonicSeconds() before which it does not start

    // Memory answer: at most `cap` bytes.
    size_t cap = 0;
    std::string body;

    // File answer: written to `fd` from `offset`, the whole file being
    // `expectedSize` bytes; bytes beyond it fail the transfer.
    int fd = -1;
    uint64_t offset = 0;
    uint64_t expectedSize = 0;

    // Result.
    bool ok = false;
    bool aborted = false;
    bool restartFromZero = false;  // the server refused the range: drop the part
    long httpCode = 0;
    std::string error;
    std::atomic<uint64_t> received{0};  // body bytes of this transfer (after offset)

    std::function<void(Transfer&)> done;
    // While it runs, at most every 0.1 s when bytes arrived (loop thread).
    std::function<void(Transfer&)> progress;

    void Abort() { m_Abort.store(true); }
    bool AbortRequested() const { return m_Abort.load(); }

    // Loop thread only.
    void* easy = nullptr;
    double started = 0;
    std::deque<std::pair<double, uint64_t>> samples;
    bool checkedStatus = false;
    uint64_t reported = 0;
    double reportedAt = 0;
    std::string writeError;
    char errorBuffer[256] = {};

private:
    std::atomic<bool> m_Abort{false};
};

class TransferLoop {
public:
    TransferLoop();
    ~TransferLoop();
    TransferLoop(const TransferLoop&) = delete;
    TransferLoop& operator=(const TransferLoop&) = delete;

    void Submit(std::shared_ptr<Transfer> transfer);
    // Wakes the loop so it notices aborts at once.
    void Wake();
    // Aborts every transfer (their `done` runs with `aborted`) and ends the thread.
    void Stop();

private:
    void Run();
    void StartTransfer(const std::shared_ptr<Transfer>& transfer);
    void EndTransfer(void* easy, const std::string& error, bool aborted);

    void* m_Multi = nullptr;
    std::mutex m_Mutex;
    std::vector<std::shared_ptr<Transfer>> m_Incoming;
    bool m_Stopping = false;
    std::vector<std::shared_ptr<Transfer>> m_Waiting;  // loop thread
    std::vector<std::shared_ptr<Transfer>> m_Active;   // loop thread
    std::thread m_Thread;
};

class IoPool {
public:
    explicit IoPool(size_t threads);
    ~IoPool();
    IoPool(const IoPool&) = delete;
    IoPool& operator=(const IoPool&) = delete;
    void Post(std::function<void()> task);
    // Runs what is queued, then ends the threads.
    void Stop();

private:
    void Run();
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::deque<std::function<void()>> m_Tasks;
    bool m_Stopping = false;
    std::vector<std::thread> m_Threads;
};

// Makes written files durable many at a time: one syncfs for every file
// handed over since the last one, on its own thread, so neither the
// downloads nor the checks wait for the disk one file after another.
class SyncBatcher {
public:
    SyncBatcher();
    ~SyncBatcher();
    SyncBatcher(const SyncBatcher&) = delete;
    SyncBatcher& operator=(const SyncBatcher&) = delete;
    // Syncs the file system that holds `fd`, then runs `then` with the error
    // text (empty on success). `fd` stays the caller's.
    void Sync(int fd, std::function<void(const std::string& error)> then);
    // Runs what is queued, then ends the thread.
    void Stop();

private:
    void Run();
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::vector<std::pair<int, std::function<void(const std::string&)>>> m_Queue;
    bool m_Stopping = false;
    std::thread m_Thread;
};

}  // namespace Packages::Detail

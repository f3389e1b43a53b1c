/*
 * Runs HTTP transfers on one thread, blocking tasks on a pool and disk syncs in batches on a
 * thread of their own. A transfer moves from Submit through m_Incoming, m_Waiting and m_Active to
 * its done callback. Other threads reach only m_Incoming and m_Stopping, under the mutex; the
 * other two lists belong to the loop thread and need no lock. Callbacks and tasks run with no
 * mutex held, so they may hand over more work. Each Stop sets its flag under the lock, wakes the
 * threads and joins them.
 */
#include "platform/packages/Transfers.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace Packages::Detail {
namespace {

constexpr double kRateFloor = 1024;  // bytes per second

void GlobalInit() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)ready;
}

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", s);
    return text;
}

// curl calls this on the loop thread for each piece of the body. Returning fewer bytes than were
// given makes curl fail the transfer; writeError keeps the real reason, which Run prefers to
// curl's general text.
size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // The status is known once body bytes arrive, so it is looked at on the first call, before
    // anything is written. With offset 1000, a 206 continues at byte 1000, while a 200 empties the
    // file and writes from 0.
    if (!t.checkedStatus) {
        t.checkedStatus = true;
        long code = 0;
        curl_easy_getinfo(static_cast<CURL*>(t.easy), CURLINFO_RESPONSE_CODE, &code);
        t.httpCode = code;
        if (t.fd >= 0 && t.offset > 0 && code != 206) {
            // The server sent the whole file instead of the rest: start over.
            if (::ftruncate(t.fd, 0) != 0) {
                t.writeError = std::string("cannot truncate the staging file: ") + std::strerror(errno);
                return 0;
            }
            t.offset = 0;
        }
    }
    const uint64_t have = t.received.load(std::memory_order_relaxed);
    if (t.fd >= 0) {
        // Checked before writing, so the file never grows past its size: offset 600, 300 bytes
        // received and a piece of 200 make 1100, which fails for an expected size of 1000.
        if (t.offset + have + bytes > t.expectedSize) {
            t.writeError =
                "answer is longer than its manifest size of " + std::to_string(t.expectedSize) + " bytes";
            return 0;
        }
        size_t written = 0;
        // pwrite may take only part of the data or be interrupted by a signal, so it is repeated
        // from where it stopped. It writes at a given position, so the descriptor's own file
        // position doesn't matter.
        while (written < bytes) {
            const ssize_t n = ::pwrite(t.fd, data + written, bytes - written,
                                       static_cast<off_t>(t.offset + have + written));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                t.writeError = std::string("cannot write the staging file: ") +
                               (n < 0 ? std::strerror(errno) : "no progress");
                return 0;
            }
            written += static_cast<size_t>(n);
        }
    } else {
        // With cap left at 0, the first body byte already fails the transfer.
        if (t.body.size() + bytes > t.cap) {
            t.writeError = "answer is larger than its cap of " + std::to_string(t.cap) + " bytes";
            return 0;
        }
        t.body.append(data, bytes);
    }
    t.received.store(have + bytes, std::memory_order_relaxed);
    return bytes;
}

}  // namespace

// The steady clock doesn't jump when the system time is set, so time-outs and start times hold.
// Transfer::notBefore must be given on this clock.
double MonotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TransferLoop::TransferLoop() {
    GlobalInit();
    m_Multi = curl_multi_init();
    curl_multi_setopt(static_cast<CURLM*>(m_Multi), CURLMOPT_MAXCONNECTS, 64L);
    // The thread starts last because Run uses m_Multi at once.
    m_Thread = std::thread([this] { Run(); });
}

TransferLoop::~TransferLoop() {
    // The thread must have ended before the multi handle is freed; by then Run has also removed
    // the easy handles.
    Stop();
    curl_multi_cleanup(static_cast<CURLM*>(m_Multi));
}

// After Stop the transfer is refused, and its done callback runs here on the calling thread
// instead of the loop thread, outside the lock.
void TransferLoop::Submit(std::shared_ptr<Transfer> transfer) {
    {
        std::lock_guard lock(m_Mutex);
        if (!m_Stopping) {
            m_Incoming.push_back(std::move(transfer));
            transfer = nullptr;
        }
    }
    if (transfer) {
        transfer->aborted = true;
        transfer->error = "stopped";
        if (transfer->done) transfer->done(*transfer);
        return;
    }
    Wake();
}

void TransferLoop::Wake() {
    // curl allows this call from any thread. A wake-up that comes before the loop starts to poll
    // isn't lost: the next poll returns at once.
    curl_multi_wakeup(static_cast<CURLM*>(m_Multi));
}

// Must not be called from a done or progress callback on the loop thread, which can't join itself.
// A second call finds nothing left to join.
void TransferLoop::Stop() {
    {
        std::lock_guard lock(m_Mutex);
        m_Stopping = true;
    }
    Wake();
    if (m_Thread.joinable()) m_Thread.join();
}

void TransferLoop::StartTransfer(const std::shared_ptr<Transfer>& t) {
    CURL* easy = curl_easy_init();
    t->easy = easy;
    curl_easy_setopt(easy, CURLOPT_URL, t->url.c_str());
    // The raw pointers given to curl stay valid because m_Active holds the transfer until
    // EndTransfer takes it over.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
    // Keeps curl from using signals, which don't suit a program with several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect can't lead to another kind of address, such as a local file.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    // A status of 400 or more fails the transfer, so an error page isn't stored as file content.
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorBuffer);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
    // https is always checked against the system's certificates (curl's default).
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (t->fd >= 0 && t->offset > 0) {
        // An offset of 1000 asks for "1000-", from that byte to the end.
        const std::string range = std::to_string(t->offset) + "-";
        curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());  // curl copies it
    }
    t->started = MonotonicSeconds();
    // The first sample means the list is never empty, which the back() and front() calls in Run
    // need.
    t->samples.assign(1, {t->started, 0});
    curl_multi_add_handle(static_cast<CURLM*>(m_Multi), easy);
    m_Active.push_back(t);
}

void TransferLoop::EndTransfer(void* easy, const std::string& error, bool aborted) {
    const auto it = std::find_if(m_Active.begin(), m_Active.end(),
                                 [&](const std::shared_ptr<Transfer>& t) { return t->easy == easy; });
    if (it == m_Active.end()) return;
    // This copy keeps the transfer alive after it leaves m_Active; curl still holds pointers into
    // it until the cleanup below.
    std::shared_ptr<Transfer> t = *it;
    m_Active.erase(it);
    curl_multi_remove_handle(static_cast<CURLM*>(m_Multi), easy);
    long code = 0;
    curl_easy_getinfo(static_cast<CURL*>(easy), CURLINFO_RESPONSE_CODE, &code);
    // The code is 0 when no answer arrived; an earlier value is then kept.
    if (code) t->httpCode = code;
    curl_easy_cleanup(static_cast<CURL*>(easy));
    t->easy = nullptr;
    t->aborted = aborted;
    t->error = error;
    t->ok = error.empty() && !aborted;
    if (t->httpCode == 416) t->restartFromZero = true;
    // Runs last, when the result is complete and the easy handle is gone.
    if (t->done) t->done(*t);
}

void TransferLoop::Run() {
    auto* multi = static_cast<CURLM*>(m_Multi);
    for (;;) {
        std::vector<std::shared_ptr<Transfer>> incoming;
        bool stopping = false;
        {
            std::lock_guard lock(m_Mutex);
            incoming.swap(m_Incoming);
            stopping = m_Stopping;
        }
        const double now = MonotonicSeconds();
        m_Waiting.insert(m_Waiting.end(), incoming.begin(), incoming.end());
        if (stopping) {
            // EndTransfer erases from m_Active, so the loop walks a copy.
            auto active = m_Active;
            for (auto& t : active) EndTransfer(t->easy, "stopped", true);
            auto waiting = std::move(m_Waiting);
            m_Waiting.clear();
            for (auto& t : waiting) {
                t->aborted = true;
                t->error = "stopped";
                if (t->done) t->done(*t);
            }
            std::lock_guard lock(m_Mutex);
            if (m_Incoming.empty()) return;
            continue;
        }
        double nextStart = now + 1.0;
        // The index moves on only when the entry stays, as erasing shifts the next one into its
        // place. A done callback that submits again fills m_Incoming, not this list.
        for (size_t i = 0; i < m_Waiting.size();) {
            auto t = m_Waiting[i];
            if (t->AbortRequested()) {
                m_Waiting.erase(m_Waiting.begin() + static_cast<ptrdiff_t>(i));
                t->aborted = true;
                if (t->done) t->done(*t);
            } else if (t->notBefore <= now) {
                m_Waiting.erase(m_Waiting.begin() + static_cast<ptrdiff_t>(i));
                StartTransfer(t);
            } else {
                nextStart = std::min(nextStart, t->notBefore);
                ++i;
            }
        }
        // Aborts and the rate floor.
        auto active = m_Active;
        for (auto& t : active) {
            if (t->AbortRequested()) {
                EndTransfer(t->easy, "", true);
                continue;
            }
            const uint64_t received = t->received.load(std::memory_order_relaxed);
            // The last bytes may arrive without a progress call, as the transfer can end before
            // the next one is due.
            if (t->progress && received != t->reported && now - t->reportedAt >= 0.1) {
                t->reported = received;
                t->reportedAt = now;
                t->progress(*t);
            }
            // Samples lie at least 0.01 s apart, which bounds the list. Old ones go until the
            // front is the newest sample at or before the window's start: with a window of 60 at
            // time 100, samples at 30, 39 and 41 leave 39 in front.
            if (now - t->samples.back().first >= 0.01) t->samples.emplace_back(now, received);
            const double window = t->windowSeconds;
            while (t->samples.size() >= 2 && t->samples[1].first <= now - window) t->samples.pop_front();
            // The floor applies only after one full window, so a slow start isn't punished. For 60
            // s, fewer than 1024 * 60 = 61440 bytes end the transfer.
            if (now - t->started >= window) {
                const uint64_t inWindow = received - t->samples.front().second;
                if (static_cast<double>(inWindow) < kRateFloor * window)
                    EndTransfer(t->easy,
                                inWindow == 0 ? "time-out: no byte for " + Seconds(window) + " s"
                                              : "time-out: less than 1 KiB/s over " + Seconds(window) + " s",
                                false);
            }
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* easy = message->easy_handle;
            // Copied out now because the message is no longer valid once EndTransfer removes the
            // handle.
            const CURLcode result = message->data.result;
            Transfer* t = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
            std::string error;
            if (!t->writeError.empty()) {
                error = t->writeError;
            } else if (result == CURLE_HTTP_RETURNED_ERROR) {
                long code = 0;
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
                error = "HTTP " + std::to_string(code);
            } else if (result != CURLE_OK) {
                error = curl_easy_strerror(result);
                if (t->errorBuffer[0]) error += std::string(": ") + t->errorBuffer;
            }
            EndTransfer(easy, error, false);
        }
        // Idle, the loop sleeps until a submission wakes it; busy, it looks at
        // the rate floor and the aborts twenty times a second.
        const double tick = m_Active.empty() && m_Waiting.empty() ? 1.0 : 0.05;
        const double wait =
            std::max(0.0, std::min(nextStart, MonotonicSeconds() + tick) - MonotonicSeconds());
        // The added millisecond rounds up, so a wait below 1 ms doesn't become a poll of 0 that
        // spins: 0.0204 s gives 21 ms.
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait * 1000) + 1, nullptr);
    }
}

IoPool::IoPool(size_t threads) {
    for (size_t i = 0; i < threads; ++i) m_Threads.emplace_back([this] { Run(); });
}

IoPool::~IoPool() {
    Stop();
}

// After Stop the task is dropped without notice, so nobody may wait for its result then.
void IoPool::Post(std::function<void()> task) {
    {
        std::lock_guard lock(m_Mutex);
        if (m_Stopping) return;
        m_Tasks.push_back(std::move(task));
    }
    m_Wake.notify_one();
}

// Must not be called from a task, since a pool thread can't join itself.
void IoPool::Stop() {
    {
        std::lock_guard lock(m_Mutex);
        m_Stopping = true;
    }
    m_Wake.notify_all();
    for (auto& thread : m_Threads)
        if (thread.joinable()) thread.join();
    m_Threads.clear();
}

void IoPool::Run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_Mutex);
            m_Wake.wait(lock, [&] { return m_Stopping || !m_Tasks.empty(); });
            // Empty here means stopping. Testing the queue instead of the flag lets queued tasks
            // finish first.
            if (m_Tasks.empty()) return;
            task = std::move(m_Tasks.front());
            m_Tasks.pop_front();
        }
        // An exception that leaves a task ends the whole program, so tasks must handle their own.
        task();
    }
}

// m_Thread is declared last in the class, so the mutex and queue exist before Run uses them; it
// has to stay last.
SyncBatcher::SyncBatcher() : m_Thread([this] { Run(); }) {}

SyncBatcher::~SyncBatcher() {
    Stop();
}

// The descriptor must stay open until the callback has run. After Stop the callback gets "stopped"
// at once, on the calling thread.
void SyncBatcher::Sync(int fd, std::function<void(const std::string&)> then) {
    {
        std::lock_guard lock(m_Mutex);
        if (!m_Stopping) {
            m_Queue.emplace_back(fd, std::move(then));
            then = nullptr;
        }
    }
    if (then) {
        then("stopped");
        return;
    }
    m_Wake.notify_one();
}

void SyncBatcher::Stop() {
    {
        std::lock_guard lock(m_Mutex);
        m_Stopping = true;
    }
    m_Wake.notify_all();
    if (m_Thread.joinable()) m_Thread.join();
}

void SyncBatcher::Run() {
    for (;;) {
        std::vector<std::pair<int, std::function<void(const std::string&)>>> batch;
        {
            std::unique_lock lock(m_Mutex);
            m_Wake.wait(lock, [&] { return m_Stopping || !m_Queue.empty(); });
            if (m_Queue.empty()) return;
            // Takes the whole queue: three files handed over during one sync share the next one.
            batch.swap(m_Queue);
        }
        // Everything written to these files before this call is on the disk
        // when it returns.
        const std::string error = ::syncfs(batch.front().first) == 0
                                      ? std::string()
                                      : std::string("cannot sync: ") + std::strerror(errno);
        for (auto& [fd, then] : batch) then(error);
    }
}

}  // namespace Packages::Detail

/*
 * Collects tasks under a mutex and runs them outside it, so a task may itself post, or close the
 * queue, without blocking on the lock.
 */
#include "platform/engine/MainThreadQueue.h"

#include <exception>
#include <string>

#include "platform/engine/EngineLog.h"
#include "platform/engine/Runtime.h"

namespace Engine {

void MainThreadQueue::Post(std::function<void()> task) {
    if (!task) return;
    std::unique_lock lock(m_Mutex);
    if (m_Closed) {
        lock.unlock();
        return;  // `task` is released outside the lock
    }
    m_Tasks.push_back(std::move(task));
}

size_t MainThreadQueue::Deliver() {
    // Swapping the list out fixes the batch: a task posted while these run lands in m_Tasks and
    // waits for the next delivery.
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(m_Mutex);
        tasks.swap(m_Tasks);
    }
    for (auto& task : tasks) {
        try {
            task();
        } catch (const std::exception& e) {
            Debug::LogError(std::string("Main-thread task failed: ") + e.what());
        } catch (...) {
            Debug::LogError("Main-thread task failed.");
        }
    }
    return tasks.size();
}

void MainThreadQueue::Close() {
    // Declared before the lock and so destroyed after it: whatever the dropped tasks own is
    // released with the mutex free.
    std::vector<std::function<void()>> dropped;
    std::lock_guard lock(m_Mutex);
    m_Closed = true;
    dropped.swap(m_Tasks);
}

bool MainThreadQueue::Empty() const {
    std::lock_guard lock(m_Mutex);
    return m_Tasks.empty();
}

void PostToMainThread(std::function<void()> task) {
    if (Runtime* runtime = Runtime::Current()) runtime->MainQueue()->Post(std::move(task));
}

}  // namespace Engine

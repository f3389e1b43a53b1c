#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace Engine {

// Work handed to the main thread. Post from any thread; the frame loop
// delivers, at the start of a frame, everything posted before that delivery
// began, so a task never runs inside the call that posted it. After Close,
// posts are dropped: a background completion that outlives its runtime has
// nobody left to tell.
class MainThreadQueue {
public:
    void Post(std::function<void()> task);
    // Runs the tasks posted so far, in order; a task that throws is logged at
    // error level and the rest still run. Returns how many ran.
    size_t Deliver();
    void Close();
    bool Empty() const;

private:
    mutable std::mutex m_Mutex;
    std::vector<std::function<void()>> m_Tasks;
    bool m_Closed = false;
};

// Posts to the current runtime's queue; from the main thread only (threads
// keep the queue they got from Runtime::MainQueue()).
void PostToMainThread(std::function<void()> task);

}  // namespace Engine

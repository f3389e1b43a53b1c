#pragma once

#include <functional>
#include <vector>

namespace Engine {

// Something that finishes later on the main thread: a routine can wait for
// it (co_await a std::shared_ptr to it), and handlers can be told when it is
// done.
class AsyncOperation {
public:
    virtual ~AsyncOperation() = default;
    bool IsDone() const { return m_Done; }
    // Runs once the operation is done, on the main thread; added to an
    // operation that is already done, it runs in a later frame.
    void OnCompleted(std::function<void()> handler);

protected:
    // Main thread. Marks the operation done and runs the handlers.
    void Finish();

private:
    bool m_Done = false;
    std::vector<std::function<void()>> m_Handlers;
};

}  // namespace Engine

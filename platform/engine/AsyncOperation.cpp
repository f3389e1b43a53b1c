/*
 * Keeps handlers until Finish, which runs them in the order added; a handler added once m_Done is
 * set goes to the main-thread queue instead.
 */
#include "platform/engine/AsyncOperation.h"

#include "platform/engine/MainThreadQueue.h"

namespace Engine {

void AsyncOperation::OnCompleted(std::function<void()> handler) {
    if (!handler) return;
    if (m_Done) {
        PostToMainThread(std::move(handler));
        return;
    }
    m_Handlers.push_back(std::move(handler));
}

void AsyncOperation::Finish() {
    if (m_Done) return;
    m_Done = true;
    // Held locally, so the loop keeps its handlers even if one destroys this operation.
    auto handlers = std::move(m_Handlers);
    m_Handlers.clear();
    for (auto& handler : handlers) handler();
}

}  // namespace Engine

#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "framework/core/ReferencePool.h"

namespace Korvane {

// Base of every framework event argument. Arguments are pooled: a concrete
// class has a public parameterless constructor that leaves every field
// empty, a static Create(...) that takes an instance with
// ReferencePool::Acquire of its own class and fills it, and a Clear() that
// empties every field again. Handlers must not keep an argument beyond their
// call.
class KorvaneEventArgs : public IReference {
    KORVANE_INTERFACE(KorvaneEventArgs)
public:
    void Clear() override = 0;
};

class BaseEventArgs : public KorvaneEventArgs {
    KORVANE_INTERFACE(BaseEventArgs)
public:
    // The event's kind number, fixed per concrete class.
    virtual int32_t Id() const = 0;
};

// Base of every event raised through the kit's event module.
class GameEventArgs : public BaseEventArgs {
    KORVANE_INTERFACE(GameEventArgs)
};

// The handler list of one event. Handlers run in subscription order over a
// snapshot, so a handler may subscribe or unsubscribe while the event runs.
template <class TArgs>
class KorvaneEvent {
public:
    using Handler = std::function<void(Object* sender, const TArgs& e)>;
    using Token = uint64_t;

    Token Subscribe(Handler handler) {
        m_Handlers.push_back({++m_LastToken, std::make_shared<Handler>(std::move(handler))});
        return m_LastToken;
    }
    // Removes that subscription; false when it is not (or no longer) there.
    bool Unsubscribe(Token token) {
        for (auto it = m_Handlers.begin(); it != m_Handlers.end(); ++it) {
            if (it->token == token) {
                m_Handlers.erase(it);
                return true;
            }
        }
        return false;
    }
    bool HasHandlers() const noexcept { return !m_Handlers.empty(); }

    // Calls every handler; a handler that throws stops the rest.
    void Invoke(Object* sender, const TArgs& e) const {
        std::vector<std::shared_ptr<Handler>> snapshot;
        snapshot.reserve(m_Handlers.size());
        for (const auto& entry : m_Handlers) snapshot.push_back(entry.handler);
        for (const auto& handler : snapshot) (*handler)(sender, e);
    }

    // Raises a pooled argument: only when someone listens is `create()` (the
    // argument's Create(...)) called; the argument goes back to the pool when
    // the handlers are done, also when one of them throws.
    template <class Create>
    void Raise(Object* sender, Create&& create) const {
        if (!HasHandlers()) return;
        ReferencePool::Pooled<TArgs> e(std::forward<Create>(create)());
        Invoke(sender, *e);
    }

private:
    struct Entry {
        Token token;
        std::shared_ptr<Handler> handler;
    };
    std::vector<Entry> m_Handlers;
    Token m_LastToken = 0;
};

}  // namespace Korvane

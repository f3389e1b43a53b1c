#pragma once

#include <concepts>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "platform/engine/AsyncOperation.h"

// Resumable routines: C++20 coroutines returning Engine::Routine, started by
// a component (Component::StartRoutine) and stepped by the frame loop. Inside
// one, co_await
//   Engine::NextFrame{}          resume in the next frame's routine phase
//   Engine::EndOfFrame{}         resume after this frame's render phase
//   Engine::WaitSeconds{s}       resume once s seconds of frame time passed
//   Engine::WaitUntil{pred}      resume in the first routine phase where pred()
//   std::shared_ptr<Op>          resume once the operation is done (Op derives
//                                from AsyncOperation)
//   SomeRoutine(...)             run a nested routine and resume when it ends
namespace Engine {

class Component;
class Runtime;

namespace Detail {
struct RoutineState;
class RoutineScheduler;
}  // namespace Detail

class Routine {
public:
    struct promise_type {
        Detail::RoutineState* state = nullptr;
        std::exception_ptr error;

        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine(Routine&& other) noexcept : m_Handle(std::exchange(other.m_Handle, {})) {}
    Routine& operator=(Routine&& other) noexcept;
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    // A routine that was never started is dropped unrun.
    ~Routine();

    Handle Release() noexcept { return std::exchange(m_Handle, {}); }

    struct NestedAwaiter {
        Handle child;
        bool await_ready() const noexcept { return !child; }
        bool await_suspend(std::coroutine_handle<promise_type> parent);
        void await_resume() const noexcept {}
    };
    NestedAwaiter operator co_await() && noexcept { return {Release()}; }

private:
    explicit Routine(Handle handle) : m_Handle(handle) {}
    Handle m_Handle;
};

// Names a started routine; empty or ended handles stop nothing.
class RoutineHandle {
public:
    RoutineHandle() = default;
    bool IsRunning() const;
    explicit operator bool() const { return IsRunning(); }

private:
    friend class Detail::RoutineScheduler;
    friend class Component;
    explicit RoutineHandle(std::weak_ptr<Detail::RoutineState> state) : m_State(std::move(state)) {}
    std::weak_ptr<Detail::RoutineState> m_State;
};

namespace Detail {

enum class WaitKind { None, Frame, EndOfFrame, Seconds, Predicate, Operation, Child };

// Records what a suspended routine waits for.
void WaitOn(std::coroutine_handle<Routine::promise_type> routine, WaitKind kind, double seconds = 0);
void WaitOnPredicate(std::coroutine_handle<Routine::promise_type> routine, std::function<bool()> predicate);
void WaitOnOperation(std::coroutine_handle<Routine::promise_type> routine,
                     std::shared_ptr<AsyncOperation> operation);

}  // namespace Detail

struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<Routine::promise_type> h) const {
        Detail::WaitOn(h, Detail::WaitKind::Frame);
    }
    void await_resume() const noexcept {}
};

struct EndOfFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<Routine::promise_type> h) const {
        Detail::WaitOn(h, Detail::WaitKind::EndOfFrame);
    }
    void await_resume() const noexcept {}
};

struct WaitSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<Routine::promise_type> h) const {
        Detail::WaitOn(h, Detail::WaitKind::Seconds, seconds);
    }
    void await_resume() const noexcept {}
};

struct WaitUntil {
    std::function<bool()> predicate;
    bool await_ready() const { return predicate(); }
    void await_suspend(std::coroutine_handle<Routine::promise_type> h) {
        Detail::WaitOnPredicate(h, std::move(predicate));
    }
    void await_resume() const noexcept {}
};

template <std::derived_from<AsyncOperation> Op>
struct OperationAwaiter {
    std::shared_ptr<Op> operation;
    bool await_ready() const noexcept { return !operation || operation->IsDone(); }
    void await_suspend(std::coroutine_handle<Routine::promise_type> h) const {
        Detail::WaitOnOperation(h, operation);
    }
    std::shared_ptr<Op> await_resume() const noexcept { return operation; }
};

template <std::derived_from<AsyncOperation> Op>
OperationAwaiter<Op> operator co_await(std::shared_ptr<Op> operation) {
    return {std::move(operation)};
}

}  // namespace Engine

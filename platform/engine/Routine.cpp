/*
 * Runs coroutines cooperatively: each started routine gets a shared RoutineState that records what
 * it waits for, and Step resumes those whose wait is over. An awaiter reaches its state through
 * the promise and stores the wait there with SetWait; Ready later judges it against the frame
 * count, the clock, a predicate, an operation or a child. The scheduler owns the coroutine frames
 * from Start on. A frame cannot be destroyed while its code is on the stack, so Stop only marks an
 * executing routine and Resume destroys it afterwards.
 */
#include <algorithm>
#include <cassert>
#include <exception>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/EngineLog.h"
#include "platform/engine/RoutineScheduler.h"

namespace Engine {

Routine& Routine::operator=(Routine&& other) noexcept {
    if (this != &other) {
        // The frame held so far has no other owner, so it must go before the handle is
        // overwritten.
        if (m_Handle) m_Handle.destroy();
        m_Handle = std::exchange(other.m_Handle, {});
    }
    return *this;
}

Routine::~Routine() {
    if (m_Handle) m_Handle.destroy();
}

// Returning false lets the parent carry on at once; true leaves it suspended until the child ends.
// The handle is taken out of the awaiter because the frame passes to the scheduler, or is
// destroyed here when the parent has no state.
bool Routine::NestedAwaiter::await_suspend(std::coroutine_handle<promise_type> parent) {
    Detail::RoutineState* state = parent.promise().state;
    Handle handle = std::exchange(child, {});
    if (!state) {
        handle.destroy();
        return false;
    }
    return state->scheduler->StartNested(*state, handle);
}

bool RoutineHandle::IsRunning() const {
    auto state = m_State.lock();
    return state && !state->finished;
}

namespace Detail {

namespace {
std::string ErrorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}
}  // namespace

void WaitOn(std::coroutine_handle<Routine::promise_type> routine, WaitKind kind, double seconds) {
    if (auto* state = routine.promise().state) state->scheduler->SetWait(*state, kind, seconds);
}

void WaitOnPredicate(std::coroutine_handle<Routine::promise_type> routine, std::function<bool()> predicate) {
    if (auto* state = routine.promise().state) {
        state->predicate = std::move(predicate);
        state->scheduler->SetWait(*state, WaitKind::Predicate, 0);
    }
}

void WaitOnOperation(std::coroutine_handle<Routine::promise_type> routine,
                     std::shared_ptr<AsyncOperation> operation) {
    if (auto* state = routine.promise().state) {
        state->operation = std::move(operation);
        state->scheduler->SetWait(*state, WaitKind::Operation, 0);
    }
}

RoutineScheduler::~RoutineScheduler() {
    StopEverything();
}

std::shared_ptr<RoutineState> RoutineScheduler::Adopt(Component* owner, Routine::Handle handle) {
    auto state = std::make_shared<RoutineState>();
    state->handle = handle;
    state->owner = owner;
    state->scheduler = this;
    handle.promise().state = state.get();
    m_States.push_back(state);
    return state;
}

RoutineHandle RoutineScheduler::Start(Component* owner, Routine routine) {
    Routine::Handle handle = routine.Release();
    if (!handle) return {};
    auto state = Adopt(owner, handle);
    // Runs the routine up to its first suspension inside this call, so the returned handle may
    // already have ended.
    Resume(state);
    return RoutineHandle(state);
}

bool RoutineScheduler::StartNested(RoutineState& parent, Routine::Handle child) {
    auto state = Adopt(parent.owner, child);
    // Finds the shared pointer behind the reference. The child keeps only a weak link to its
    // parent while the parent holds the child strongly, so the two form no ownership cycle.
    auto self = std::find_if(m_States.begin(), m_States.end(), [&](auto& s) { return s.get() == &parent; });
    if (self != m_States.end()) state->parent = *self;
    // Linked before the child runs: if the child stops its own parent, Stop finds the child
    // through this field.
    parent.child = state;
    parent.wait = WaitKind::Child;
    Resume(state);
    // The parent itself was stopped meanwhile: stay suspended, the scheduler
    // drops its frame once it is off the stack.
    if (parent.finished) return true;
    if (state->finished) {
        parent.child.reset();
        parent.wait = WaitKind::None;
        return false;
    }
    return true;
}

void RoutineScheduler::SetWait(RoutineState& state, WaitKind kind, double seconds) {
    state.wait = kind;
    // At 2.0 s, a wait of 0.5 s sets `until` to 2.5. Frames at 2.4 and 2.8 resume it at 2.8. The
    // frame number is kept as well, so a wait of zero seconds still lasts until a later frame.
    state.frame = m_Runtime.FrameCount();
    if (kind == WaitKind::Seconds) state.until = m_Runtime.SinceStart() + seconds;
    // Waiting for the end of the frame from inside that phase means the next one.
    if (kind == WaitKind::EndOfFrame && m_Runtime.Phase() == FramePhase::EndOfFrame) state.frame += 1;
}

bool RoutineScheduler::Ready(const RoutineState& state, FramePhase phase) const {
    const uint64_t frame = m_Runtime.FrameCount();
    // The end-of-frame phase serves this one kind of wait; in the routine phase the same kind
    // falls to the default and stays suspended.
    if (phase == FramePhase::EndOfFrame) return state.wait == WaitKind::EndOfFrame && frame >= state.frame;
    switch (state.wait) {
        case WaitKind::Frame:
            return frame > state.frame;
        case WaitKind::Seconds:
            return frame > state.frame && m_Runtime.SinceStart() >= state.until;
        case WaitKind::Predicate:
            return state.predicate && state.predicate();
        case WaitKind::Operation:
            return !state.operation || state.operation->IsDone();
        case WaitKind::Child:
            return !state.child || state.child->finished;
        default:
            return false;
    }
}

void RoutineScheduler::Resume(const std::shared_ptr<RoutineState>& state) {
    if (state->finished) return;
    // The old wait is cleared before resuming, since the routine may record its next one while it
    // runs; clearing afterwards would erase that.
    state->wait = WaitKind::None;
    state->child.reset();
    state->operation.reset();
    state->predicate = nullptr;
    assert(state->handle && !state->handle.done() && !state->executing &&
           "resuming a routine that cannot run");
    state->executing = true;
    state->handle.resume();
    state->executing = false;
    if (state->finished) {
        // Stopped while it ran: its frame could not go away then.
        state->handle.destroy();
        state->handle = {};
        return;
    }
    if (!state->handle.done()) return;
    Finish(*state);
    // A parent continues in the same phase in which its child ended. One that is still executing
    // is left alone: it is inside StartNested, which learns of the end from `finished`.
    if (auto parent = state->parent.lock()) {
        if (!parent->finished && !parent->executing && parent->wait == WaitKind::Child &&
            parent->child == state) {
            Resume(parent);
        }
    }
}

// An exception ends only the routine that threw it. It is logged here and not passed on, so a
// waiting parent resumes as after a normal end.
void RoutineScheduler::Finish(RoutineState& state) {
    if (auto error = state.handle.promise().error) {
        const std::string owner = state.owner ? state.owner->TypeName() : std::string("routine");
        Debug::LogError(owner + ": routine ended by an exception: " + ErrorText(error));
    }
    state.finished = true;
    state.handle.destroy();
    state.handle = {};
}

void RoutineScheduler::Stop(const std::shared_ptr<RoutineState>& state) {
    if (!state || state->finished) return;
    // Set before the frame is destroyed, because destructors of the routine's locals may call Stop
    // again and must find it finished.
    state->finished = true;
    if (auto child = state->child) Stop(child);
    if (!state->executing) {
        state->handle.destroy();
        state->handle = {};
    }
}

void RoutineScheduler::StopAll(const Component* owner) {
    // Destroying a frame runs destructors that may start or stop routines, so the loop walks a
    // copy of the list.
    auto snapshot = m_States;
    for (auto& state : snapshot) {
        if (state->owner == owner) Stop(state);
    }
    Prune();
}

void RoutineScheduler::StopEverything() {
    auto snapshot = m_States;
    for (auto& state : snapshot) Stop(state);
    m_States.clear();
}

void RoutineScheduler::Step(FramePhase phase) {
    // Routines started during this step are not in the copy; Start has already run them once.
    // `finished` is tested at each one's turn because an earlier routine may have stopped it.
    auto snapshot = m_States;
    for (auto& state : snapshot) {
        if (!state->finished && !state->executing && Ready(*state, phase)) Resume(state);
    }
    Prune();
}

void RoutineScheduler::Prune() {
    // A stopped routine that is still on the stack stays listed until a later prune.
    std::erase_if(m_States, [](const auto& state) { return state->finished && !state->executing; });
}

}  // namespace Detail
}  // namespace Engine

#pragma once

// Internal to the engine layer: the routines of one runtime.
#include <memory>
#include <vector>

#include "platform/engine/Routine.h"
#include "platform/engine/Runtime.h"

namespace Engine::Detail {

struct RoutineState {
    Routine::Handle handle;
    Component* owner = nullptr;
    RoutineScheduler* scheduler = nullptr;
    std::weak_ptr<RoutineState> parent;
    std::shared_ptr<RoutineState> child;
    WaitKind wait = WaitKind::None;
    uint64_t frame = 0;
    double until = 0;
    std::function<bool()> predicate;
    std::shared_ptr<AsyncOperation> operation;
    bool executing = false;
    bool finished = false;
};

class RoutineScheduler {
public:
    explicit RoutineScheduler(Runtime& runtime) : m_Runtime(runtime) {}
    ~RoutineScheduler();

    RoutineHandle Start(Component* owner, Routine routine);
    // Starts `child` for the suspended `parent`; false when it already ended.
    bool StartNested(RoutineState& parent, Routine::Handle child);
    void Stop(const std::shared_ptr<RoutineState>& state);
    void StopAll(const Component* owner);
    void StopEverything();
    // Resumes what is due in the given phase (Routines or EndOfFrame).
    void Step(FramePhase phase);
    void SetWait(RoutineState& state, WaitKind kind, double seconds);
    size_t Count() const { return m_States.size(); }

private:
    std::shared_ptr<RoutineState> Adopt(Component* owner, Routine::Handle handle);
    bool Ready(const RoutineState& state, FramePhase phase) const;
    void Resume(const std::shared_ptr<RoutineState>& state);
    void Finish(RoutineState& state);
    void Prune();

    Runtime& m_Runtime;
    std::vector<std::shared_ptr<RoutineState>> m_States;
};

}  // namespace Engine::Detail

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Application.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/engine/SceneObject.h"

namespace Engine {

namespace Detail {
class RoutineScheduler;
struct PendingInvoke {
    Component* component;
    std::string name;
    double due;
    uint64_t sequence;
};
}  // namespace Detail

enum class FramePhase { Idle, Deliver, Update, Routines, DelayedCalls, Gui, Render, EndOfFrame };

// The engine: loaded scenes, the frame loop, the main-thread queue, routines,
// delayed calls and the application services. One per process at a time;
// the newest is Runtime::Current(), which the static services (Time,
// Application, Screen, SceneManager) read.
//
// A frame (RunFrame):
//   1. deliver the main-thread queue (completions, native messages)
//   2. Start for components not started yet, then Update
//   3. resume routines waiting for a frame, seconds, an operation, a predicate
//   4. delayed calls that are due
//   5. GUI passes (OnGUI)
//   6. render hooks
//   7. routines waiting for the end of the frame
// Destroyed objects and unloaded scenes go at the end of each phase.
class Runtime {
public:
    explicit Runtime(ApplicationServices services = {});
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    static Runtime* Current();

    void RunFrame();
    // Runs frames until `done()` holds or `maxFrames` ran; true when done.
    bool RunUntil(const std::function<bool()>& done, int maxFrames);

    ApplicationServices& Services() { return m_Services; }
    const ApplicationServices& Services() const { return m_Services; }
    std::shared_ptr<MainThreadQueue> MainQueue() const { return m_Queue; }

    uint64_t FrameCount() const { return m_Frame; }
    double SinceStart() const { return m_SinceStart; }
    double DeltaTime() const { return m_Delta; }
    double UnscaledDeltaTime() const { return m_UnscaledDelta; }
    FramePhase Phase() const { return m_Phase; }
    bool InFrame() const { return m_Phase != FramePhase::Idle; }

    void RequestQuit() { m_QuitRequested = true; }
    bool QuitRequested() const { return m_QuitRequested; }

    // Single: every loaded scene is unloaded (its objects destroyed) and the
    // new one becomes the active scene. Additive: added; it becomes active
    // only when none is. Its components wake before this returns.
    Scene* LoadScene(std::unique_ptr<Scene> scene, LoadSceneMode mode);
    void UnloadScene(Scene* scene);
    Scene* ActiveScene() const { return m_ActiveScene; }
    bool SetActiveScene(Scene* scene);
    std::vector<Scene*> LoadedScenes() const;

    // The GUI phase calls `runner` with the pass that calls every OnGUI; a
    // GUI front end can run that pass once per input event. By default the
    // pass runs once a frame. `eachComponent`, when given, runs around every
    // component's guarded OnGUI (a GUI layer closes what it left open). A
    // component that became enabled and active during a frame gets its
    // first OnGUI in the next frame.
    void SetGuiRunner(std::function<void(const std::function<void()>& pass)> runner,
                      std::function<void(const std::function<void()>& onGui)> eachComponent = nullptr);
    int AddRenderHook(std::function<void()> hook);
    void RemoveRenderHook(int id);

    // Internal to the engine layer.
    Detail::RoutineScheduler& Routines() { return *m_Routines; }
    void Destroy(SceneObject* object);
    void Destroy(Component* component);
    void RegisterComponent(Component* component);
    void WakeObject(SceneObject* object);
    void ActivationChanged(SceneObject* object, bool wasActive);
    void EnabledChanged(Component* component, bool wasActiveAndEnabled);
    void ScheduleInvoke(Component* component, std::string name, double seconds);
    bool HasInvoke(const Component* component, std::string_view name, bool any) const;
    void CancelInvokes(const Component* component, std::string_view name, bool all);

private:
    void EndPhase();
    void FlushDestroyed();
    void MarkForDestroy(SceneObject* object);
    void DestroyNow(SceneObject* object);
    void DestroyComponentNow(Component* component);
    void TearDown(SceneObject* object);
    void TearDownComponent(Component* component);
    void UpdatePhase();
    void InvokePhase();
    void GuiPass();
    void CallOnEnable(Component* component);
    template <class Step>
    void ForEachLiveComponent(Step step);

    ApplicationServices m_Services;
    std::shared_ptr<MainThreadQueue> m_Queue;
    std::unique_ptr<Detail::RoutineScheduler> m_Routines;
    std::vector<std::unique_ptr<Scene>> m_Scenes;
    std::vector<Scene*> m_ScenesToUnload;
    Scene* m_ActiveScene = nullptr;
    std::vector<Component*> m_Components;
    std::vector<SceneObject*> m_ObjectsToDestroy;
    std::vector<Component*> m_ComponentsToDestroy;
    std::vector<Detail::PendingInvoke> m_Invokes;
    uint64_t m_InvokeSequence = 0;
    std::function<void(const std::function<void()>&)> m_GuiRunner;
    std::function<void(const std::function<void()>&)> m_GuiEachComponent;
    std::vector<std::pair<int, std::function<void()>>> m_RenderHooks;
    int m_NextHookId = 1;
    double m_StartClock;
    double m_LastClock;
    double m_SinceStart = 0;
    double m_Delta = 0;
    double m_UnscaledDelta = 0;
    uint64_t m_Frame = 0;
    FramePhase m_Phase = FramePhase::Idle;
    bool m_QuitRequested = false;
    bool m_TearingDown = false;
    bool m_Flushing = false;
};

namespace SceneManager {
Scene* Load(std::unique_ptr<Scene> scene, LoadSceneMode mode);
Scene* ActiveScene();
bool SetActiveScene(Scene* scene);
}  // namespace SceneManager

}  // namespace Engine

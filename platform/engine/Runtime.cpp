/*
 * Drives the application frame by frame: RunFrame reads the clock once, then goes through fixed
 * phases, from queued tasks over updates, routines, delayed calls, GUI and render hooks to the end
 * of the frame. Scenes enter through LoadScene, which lists their components and wakes them; the
 * update and GUI phases then walk the flat m_Components list, not the tree. Destroying something
 * during a frame only marks and queues it, and FlushDestroyed frees it when the phase ends, so
 * pointers a phase holds stay valid until then. Lifecycle steps run inside Guarded, so their
 * exceptions end in the log.
 */
#include "platform/engine/Runtime.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/EngineLog.h"
#include "platform/engine/RoutineScheduler.h"

namespace Engine {
namespace {

// Live runtimes, newest last; the newest is the current one.
std::vector<Runtime*> g_Runtimes;

// Logs an exception under the component's type and step name and returns normally, so one failing
// component does not keep the others from their turn.
template <class Fn>
void Guarded(Component* component, const char* step, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        Debug::LogError(component->TypeName() + "." + step + ": " + e.what());
    } catch (...) {
        Debug::LogError(component->TypeName() + "." + step + ": unknown exception");
    }
}

// Visits parents before children. The child count is read again on each pass, so a child appended
// by `fn` is visited too.
template <class Fn>
void ForEachInTree(SceneObject* object, Fn&& fn) {
    fn(object);
    for (size_t i = 0; i < object->ChildCount(); ++i) ForEachInTree(object->Child(i), fn);
}

}  // namespace

Runtime::Runtime(ApplicationServices services)
    : m_Services(std::move(services)),
      m_Queue(std::make_shared<MainThreadQueue>()),
      m_Routines(std::make_unique<Detail::RoutineScheduler>(*this)),
      m_GuiRunner([](const std::function<void()>& pass) { pass(); }) {
    if (!m_Services.clock) m_Services.clock = std::make_shared<SteadyClock>();
    // Both clocks start equal, so the first frame's delta is the time since construction.
    m_StartClock = m_LastClock = m_Services.clock->Now();
    g_Runtimes.push_back(this);
}

Runtime::~Runtime() {
    // From here on LoadScene refuses, so an OnDestroy handler cannot bring in a new scene during
    // teardown.
    m_TearingDown = true;
    m_Phase = FramePhase::Idle;
    for (Scene* scene : LoadedScenes()) UnloadScene(scene);
    FlushDestroyed();
    // Destroyed components have already stopped their own routines; this ends whatever is left
    // before the queue closes.
    m_Routines->StopEverything();
    m_Queue->Close();
    std::erase(g_Runtimes, this);
}

Runtime* Runtime::Current() {
    return g_Runtimes.empty() ? nullptr : g_Runtimes.back();
}

void Runtime::RunFrame() {
    // A call from inside a frame does nothing, so frames never nest.
    if (InFrame()) return;
    const double now = m_Services.clock->Now();
    // A clock that steps back gives a delta of zero. With a time scale of 0.5, a step of 0.02 s
    // makes m_Delta 0.01, while m_SinceStart stays unscaled, and with it routine waits and delayed
    // calls.
    m_UnscaledDelta = std::max(0.0, now - m_LastClock);
    m_LastClock = now;
    m_Delta = m_UnscaledDelta * m_Services.timeScale;
    m_SinceStart = now - m_StartClock;
    ++m_Frame;

    m_Phase = FramePhase::Deliver;
    m_Queue->Deliver();
    EndPhase();

    m_Phase = FramePhase::Update;
    UpdatePhase();
    EndPhase();

    m_Phase = FramePhase::Routines;
    m_Routines->Step(FramePhase::Routines);
    EndPhase();

    m_Phase = FramePhase::DelayedCalls;
    InvokePhase();
    EndPhase();

    m_Phase = FramePhase::Gui;
    try {
        // The runner decides when, and whether, to call the pass. OnGUI exceptions are caught per
        // component, so this catch serves the runner's own and those of the per-component wrapper.
        m_GuiRunner([this] { GuiPass(); });
    } catch (const std::exception& e) {
        Debug::LogError(std::string("GUI pass failed: ") + e.what());
    }
    EndPhase();

    m_Phase = FramePhase::Render;
    // A copy, so hooks may add or remove hooks. One removed during this loop still runs in this
    // frame.
    auto hooks = m_RenderHooks;
    for (auto& [id, hook] : hooks) {
        try {
            hook();
        } catch (const std::exception& e) {
            Debug::LogError(std::string("Render hook failed: ") + e.what());
        }
    }
    EndPhase();

    m_Phase = FramePhase::EndOfFrame;
    m_Routines->Step(FramePhase::EndOfFrame);
    EndPhase();
    m_Phase = FramePhase::Idle;
}

// The condition is tested before each frame and once after the last: with maxFrames 3, at most
// three frames and four tests. With 0 it is only tested.
bool Runtime::RunUntil(const std::function<bool()>& done, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
        if (done()) return true;
        RunFrame();
    }
    return done();
}

template <class Step>
void Runtime::ForEachLiveComponent(Step step) {
    // Destruction waits for the end of the phase, so the pointers stay valid.
    const std::vector<Component*> snapshot = m_Components;
    // Components registered during the walk wait for the next one. Activity is checked at each
    // turn, so a component that an earlier one disabled or destroyed is passed over.
    for (Component* component : snapshot) {
        if (component->IsActiveAndEnabled()) step(component);
    }
}

// Two walks, so every Start due in this frame runs before the first Update. A component that
// appears during the first walk is not started yet, and the second skips it until the next frame.
void Runtime::UpdatePhase() {
    ForEachLiveComponent([](Component* component) {
        if (!component->m_Started) {
            // Set before the call, so a Start that throws is not repeated in the next frame.
            component->m_Started = true;
            Guarded(component, "Start", [&] { component->Start(); });
        }
    });
    ForEachLiveComponent([](Component* component) {
        if (component->m_Started) Guarded(component, "Update", [&] { component->Update(); });
    });
}

void Runtime::GuiPass() {
    ForEachLiveComponent([this](Component* component) {
        if (!component->m_Started || component->m_EnabledFrame == m_Frame) return;
        const auto onGui = [component] { Guarded(component, "OnGUI", [&] { component->OnGUI(); }); };
        if (m_GuiEachComponent)
            m_GuiEachComponent(onGui);
        else
            onGui();
    });
}

void Runtime::CallOnEnable(Component* component) {
    // Set before the call, so an OnEnable that disables its own component still gets the matching
    // OnDisable.
    component->m_OnEnableCalled = true;
    // Enabled during frame N: no OnGUI before frame N + 1.
    component->m_EnabledFrame = m_Frame;
    Guarded(component, "OnEnable", [&] { component->OnEnable(); });
}

void Runtime::InvokePhase() {
    // Calls scheduled from here on have a sequence at or above this mark and wait for the next
    // frame; otherwise a method that reschedules itself with no delay would loop forever.
    const uint64_t scheduledBefore = m_InvokeSequence;
    while (true) {
        auto due = m_Invokes.end();
        for (auto it = m_Invokes.begin(); it != m_Invokes.end(); ++it) {
            if (it->sequence >= scheduledBefore || it->due > m_SinceStart) continue;
            // The earliest due time wins, and equal times keep the order of scheduling: calls due
            // at 1.0, 0.5 and 1.0 run second, first, third.
            if (due == m_Invokes.end() || it->due < due->due) due = it;
        }
        if (due == m_Invokes.end()) return;
        Component* component = due->component;
        const std::string name = due->name;
        // Removed before the call, because the method may schedule or cancel calls and so change
        // the list. The name was copied for the same reason, and the search begins anew each time.
        m_Invokes.erase(due);
        if (component->m_Destroying) continue;
        auto method = component->m_Methods.find(name);
        if (method == component->m_Methods.end()) continue;
        // A copy, so the running function survives if the method registers another under its own
        // name.
        auto call = method->second;
        Guarded(component, name.c_str(), call);
    }
}

void Runtime::ScheduleInvoke(Component* component, std::string name, double seconds) {
    // A negative delay counts as zero. Scheduled at 3.0 s with a delay of 2, the call is due at
    // 5.0; one already due when scheduled in the update phase runs later in the same frame.
    m_Invokes.push_back(
        {component, std::move(name), m_SinceStart + std::max(0.0, seconds), m_InvokeSequence++});
}

bool Runtime::HasInvoke(const Component* component, std::string_view name, bool any) const {
    return std::any_of(m_Invokes.begin(), m_Invokes.end(), [&](const Detail::PendingInvoke& invoke) {
        return invoke.component == component && (any || invoke.name == name);
    });
}

void Runtime::CancelInvokes(const Component* component, std::string_view name, bool all) {
    std::erase_if(m_Invokes, [&](const Detail::PendingInvoke& invoke) {
        return invoke.component == component && (all || invoke.name == name);
    });
}

Scene* Runtime::LoadScene(std::unique_ptr<Scene> scene, LoadSceneMode mode) {
    // On refusal the scene, owned by the parameter, is destroyed with it.
    if (!scene || scene->m_Runtime || m_TearingDown) return nullptr;
    if (mode == LoadSceneMode::Single) {
        // During a frame the old scenes are only marked here, so they still exist while the new
        // one wakes.
        for (Scene* loaded : LoadedScenes()) UnloadScene(loaded);
    }
    Scene* raw = scene.get();
    raw->m_Runtime = this;
    m_Scenes.push_back(std::move(scene));
    if (mode == LoadSceneMode::Single || !m_ActiveScene) m_ActiveScene = raw;
    // All components are listed before the first Awake, parents ahead of children, so their order
    // does not depend on what an Awake does.
    for (size_t i = 0; i < raw->RootCount(); ++i) {
        ForEachInTree(raw->Root(i), [this](SceneObject* object) {
            for (auto& component : object->m_Components) RegisterComponent(component.get());
        });
    }
    for (size_t i = 0; i < raw->RootCount(); ++i) WakeObject(raw->Root(i));
    return raw;
}

void Runtime::UnloadScene(Scene* scene) {
    if (!scene || scene->m_Runtime != this || scene->m_Unloading) return;
    scene->m_Unloading = true;
    if (m_ActiveScene == scene) {
        m_ActiveScene = nullptr;
        // The first scene in load order that is not unloading takes over; with none left, the
        // active scene is null.
        for (auto& other : m_Scenes) {
            if (!other->m_Unloading) {
                m_ActiveScene = other.get();
                break;
            }
        }
    }
    for (auto& root : scene->m_Roots) MarkForDestroy(root.get());
    m_ScenesToUnload.push_back(scene);
    // Outside a frame the scene is freed before this returns, unless a flush is already under way,
    // so callers must drop their pointer.
    if (!InFrame()) FlushDestroyed();
}

bool Runtime::SetActiveScene(Scene* scene) {
    if (!scene || scene->m_Runtime != this || scene->m_Unloading) return false;
    m_ActiveScene = scene;
    return true;
}

// Returns a list of its own, which lets callers unload scenes while looping over it.
std::vector<Scene*> Runtime::LoadedScenes() const {
    std::vector<Scene*> scenes;
    for (auto& scene : m_Scenes) {
        if (!scene->m_Unloading) scenes.push_back(scene.get());
    }
    return scenes;
}

void Runtime::SetGuiRunner(std::function<void(const std::function<void()>&)> runner,
                           std::function<void(const std::function<void()>&)> eachComponent) {
    // An empty runner restores direct calls, so GuiPass keeps running.
    m_GuiRunner = runner ? std::move(runner) : [](const std::function<void()>& pass) { pass(); };
    m_GuiEachComponent = std::move(eachComponent);
}

int Runtime::AddRenderHook(std::function<void()> hook) {
    const int id = m_NextHookId++;
    m_RenderHooks.emplace_back(id, std::move(hook));
    return id;
}

void Runtime::RemoveRenderHook(int id) {
    std::erase_if(m_RenderHooks, [id](const auto& hook) { return hook.first == id; });
}

void Runtime::RegisterComponent(Component* component) {
    if (component->m_Registered) return;
    component->m_Registered = true;
    m_Components.push_back(component);
}

// Awake and OnEnable run back to back for each component, then the children follow. An inactive
// object is left alone and gets its Awake when it is first activated.
void Runtime::WakeObject(SceneObject* object) {
    if (object->m_Destroying || !object->ActiveInHierarchy()) return;
    // Index loop: a step may add components to this object.
    for (size_t i = 0; i < object->m_Components.size(); ++i) {
        Component* component = object->m_Components[i].get();
        if (component->m_Destroying) continue;
        if (!component->m_Awoken) {
            component->m_Awoken = true;
            Guarded(component, "Awake", [&] { component->Awake(); });
        }
        // Checked after Awake, which may have disabled or destroyed the component.
        if (!component->m_OnEnableCalled && component->IsActiveAndEnabled()) CallOnEnable(component);
    }
    for (size_t i = 0; i < object->m_Children.size(); ++i) WakeObject(object->m_Children[i].get());
}

void Runtime::ActivationChanged(SceneObject* object, bool wasActive) {
    const bool active = object->ActiveInHierarchy();
    if (active == wasActive) return;
    if (active) {
        WakeObject(object);
        return;
    }
    ForEachInTree(object, [](SceneObject* node) {
        for (size_t i = 0; i < node->m_Components.size(); ++i) {
            Component* component = node->m_Components[i].get();
            // Only components whose OnEnable ran get OnDisable. Clearing the flag first keeps a
            // nested change from calling it twice.
            if (component->m_OnEnableCalled) {
                component->m_OnEnableCalled = false;
                Guarded(component, "OnDisable", [&] { component->OnDisable(); });
            }
        }
    });
}

void Runtime::EnabledChanged(Component* component, bool wasActiveAndEnabled) {
    const bool now = component->IsActiveAndEnabled();
    // Before Awake nothing is called: WakeObject will run Awake and, if the component is enabled
    // by then, OnEnable.
    if (now == wasActiveAndEnabled || !component->m_Awoken) return;
    if (now && !component->m_OnEnableCalled) {
        CallOnEnable(component);
    } else if (!now && component->m_OnEnableCalled) {
        component->m_OnEnableCalled = false;
        Guarded(component, "OnDisable", [&] { component->OnDisable(); });
    }
}

void Runtime::Destroy(SceneObject* object) {
    if (!object || object->m_Destroying) return;
    MarkForDestroy(object);
    // Outside a frame the object is gone on return; inside one it lasts until the phase ends.
    if (!InFrame()) FlushDestroyed();
}

void Runtime::MarkForDestroy(SceneObject* object) {
    if (object->m_Destroying) return;
    // Marked at once, so the rest of the frame skips the whole subtree.
    ForEachInTree(object, [](SceneObject* node) {
        node->m_Destroying = true;
        for (auto& component : node->m_Components) component->m_Destroying = true;
    });
    m_ObjectsToDestroy.push_back(object);
}

void Runtime::Destroy(Component* component) {
    if (!component || component->m_Destroying) return;
    component->m_Destroying = true;
    m_ComponentsToDestroy.push_back(component);
    if (!InFrame()) FlushDestroyed();
}

void Runtime::EndPhase() {
    FlushDestroyed();
}

void Runtime::FlushDestroyed() {
    // OnDisable and OnDestroy may destroy more. Their nested call returns here, and the loop of
    // the outer call picks up what they queued.
    if (m_Flushing) return;
    m_Flushing = true;
    while (!m_ObjectsToDestroy.empty() || !m_ComponentsToDestroy.empty()) {
        // Components queued on their own go first, while the objects that own them still exist.
        if (!m_ComponentsToDestroy.empty()) {
            Component* component = m_ComponentsToDestroy.front();
            m_ComponentsToDestroy.erase(m_ComponentsToDestroy.begin());
            DestroyComponentNow(component);
            continue;
        }
        SceneObject* object = m_ObjectsToDestroy.front();
        m_ObjectsToDestroy.erase(m_ObjectsToDestroy.begin());
        DestroyNow(object);
    }
    // Scenes go last, since DestroyNow still needs the root lists of the objects' scenes. The
    // exchange empties the queue before any scene is freed.
    for (Scene* scene : std::exchange(m_ScenesToUnload, {})) {
        std::erase_if(m_Scenes, [scene](auto& owned) { return owned.get() == scene; });
    }
    m_Flushing = false;
}

void Runtime::TearDownComponent(Component* component) {
    component->m_Destroying = true;
    if (component->m_OnEnableCalled) {
        component->m_OnEnableCalled = false;
        Guarded(component, "OnDisable", [&] { component->OnDisable(); });
    }
    if (component->m_Awoken) Guarded(component, "OnDestroy", [&] { component->OnDestroy(); });
    // After OnDestroy, so routines and delayed calls that the last handlers started are swept up
    // too and none keeps a pointer to the freed component.
    m_Routines->StopAll(component);
    CancelInvokes(component, {}, true);
    std::erase(m_Components, component);
    // It may also be queued on its own; left there, it would be destroyed a second time.
    std::erase(m_ComponentsToDestroy, component);
}

void Runtime::DestroyComponentNow(Component* component) {
    assert(component && component->m_Owner && "destroying a component without an owner");
    TearDownComponent(component);
    SceneObject* owner = component->m_Owner;
    std::erase_if(owner->m_Components, [component](auto& owned) { return owned.get() == component; });
}

void Runtime::TearDown(SceneObject* object) {
    object->m_Destroying = true;
    // A child destroyed before its parent in the same phase is queued separately. Taking it out
    // here prevents a second destruction once the parent's tree has freed it.
    std::erase(m_ObjectsToDestroy, object);
    // Parents are torn down before children, and the objects are freed only when DestroyNow drops
    // the top one, so handlers can still reach the rest of the tree.
    for (size_t i = 0; i < object->m_Components.size(); ++i) TearDownComponent(object->m_Components[i].get());
    for (size_t i = 0; i < object->m_Children.size(); ++i) TearDown(object->m_Children[i].get());
}

void Runtime::DestroyNow(SceneObject* object) {
    TearDown(object);
    // An object without a parent is owned by its scene's root list; erasing the entry frees the
    // object and its whole subtree.
    auto& siblings = object->m_Parent ? object->m_Parent->m_Children : object->m_Scene->m_Roots;
    std::erase_if(siblings, [object](auto& owned) { return owned.get() == object; });
}

namespace SceneManager {
Scene* Load(std::unique_ptr<Scene> scene, LoadSceneMode mode) {
    Runtime* runtime = Runtime::Current();
    // Without a runtime the scene is freed on return and the answer is null, as for a refused
    // load.
    return runtime ? runtime->LoadScene(std::move(scene), mode) : nullptr;
}
Scene* ActiveScene() {
    Runtime* runtime = Runtime::Current();
    return runtime ? runtime->ActiveScene() : nullptr;
}
bool SetActiveScene(Scene* scene) {
    Runtime* runtime = Runtime::Current();
    return runtime && runtime->SetActiveScene(scene);
}
}  // namespace SceneManager

}  // namespace Engine

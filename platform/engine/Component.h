#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"

namespace Engine {

class SceneObject;
class Runtime;

// A behaviour attached to a scene object. Override the lifecycle steps you
// need; the runtime calls them on the main thread:
//   Awake      once, when the component's scene is loaded (or the component is
//              added to a loaded scene) and its object is active; every
//              component of a loaded scene wakes before any starts
//   OnEnable   after Awake, and whenever it becomes enabled and active
//   Start      once, before the first Update
//   Update     every frame while enabled and active
//   OnGUI      every frame in the GUI phase while enabled and active
//   OnDisable  when it stops being enabled and active (also before destroy)
//   OnDestroy  once, when it or its object is destroyed (if it woke)
// An exception escaping a step is logged at error level and the frame goes on.
class Component {
public:
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    virtual ~Component();

    SceneObject& Owner() const { return *m_Owner; }
    bool Enabled() const { return m_Enabled; }
    void SetEnabled(bool enabled);
    // Enabled, on an object active in the hierarchy, and not being destroyed.
    bool IsActiveAndEnabled() const;
    // The registered type name, or the C++ class name when unregistered.
    std::string TypeName() const;

    template <class T>
    T* GetComponent() const;

    // Runs the routine at once up to its first wait; the frame loop resumes it.
    // A component that is being destroyed starts nothing (empty handle).
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(const RoutineHandle& handle);
    void StopAllRoutines();

    // Methods callable by name: delayed calls and messages to the object.
    void RegisterMethod(std::string name, std::function<void()> method);
    // Calls the registered method `name` now; false when there is none.
    // Native messages never reach these methods.
    bool CallMethod(std::string_view name);
    void RegisterMessage(std::string name, std::function<void(const std::string&)> handler);

    // Calls the registered method `name` once, `seconds` of frame time from
    // now, in the delayed-call phase of a frame. An unknown name logs an error.
    void Invoke(std::string_view name, float seconds);
    bool IsInvoking(std::string_view name) const;
    bool IsInvoking() const;
    void CancelInvoke(std::string_view name);
    void CancelInvoke();

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void OnGUI() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

private:
    friend class SceneObject;
    friend class Runtime;
    friend class Scene;
    friend class ComponentTypeInfo;
    template <class>
    friend class Ref;

    Runtime* CurrentRuntime() const;
    // Delivers a message to this component; false when it has no handler.
    bool ReceiveMessage(const std::string& name, const std::string& text);

    SceneObject* m_Owner = nullptr;
    std::string m_TypeName;
    bool m_Enabled = true;
    bool m_Awoken = false;
    bool m_Started = false;
    bool m_OnEnableCalled = false;
    uint64_t m_EnabledFrame = 0;  // frame of the last OnEnable
    bool m_Destroying = false;
    bool m_Registered = false;
    std::unordered_map<std::string, std::function<void()>> m_Methods;
    std::unordered_map<std::string, std::function<void(const std::string&)>> m_Messages;
    // Last, so it goes first: references read empty while the rest is torn down.
    std::shared_ptr<const Detail::Lifetime> m_Lifetime = std::make_shared<const Detail::Lifetime>();
};

}  // namespace Engine

#include "platform/engine/SceneObject.h"

namespace Engine {
template <class T>
T* Component::GetComponent() const {
    return m_Owner ? m_Owner->GetComponent<T>() : nullptr;
}
}  // namespace Engine

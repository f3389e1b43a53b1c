/*
 * Implements what components share whatever their type: enabling, routines, delayed calls and
 * calls by name. Routines and delayed calls are handed to the runtime, which is reached anew on
 * each call through the owner object and its scene. Without a runtime, those requests do nothing
 * and the queries answer false. Named methods and messages sit in two separate tables in the
 * component and work without a runtime.
 */
#include "platform/engine/Component.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "platform/engine/EngineLog.h"
#include "platform/engine/RoutineScheduler.h"
#include "platform/engine/Runtime.h"

namespace Engine {

Component::~Component() = default;

// Null when the component has no owner, the owner no scene or the scene no runtime, so each caller
// checks the result.
Runtime* Component::CurrentRuntime() const {
    Scene* scene = m_Owner ? m_Owner->GetScene() : nullptr;
    return scene ? scene->m_Runtime : nullptr;
}

void Component::SetEnabled(bool enabled) {
    if (enabled == m_Enabled) return;
    // Taken before the flag changes, so the runtime can tell a real transition from none: on an
    // inactive object the state is false both before and after.
    const bool was = IsActiveAndEnabled();
    m_Enabled = enabled;
    if (Runtime* runtime = CurrentRuntime()) runtime->EnabledChanged(this, was);
}

bool Component::IsActiveAndEnabled() const {
    return m_Enabled && !m_Destroying && m_Owner && m_Owner->ActiveInHierarchy();
}

std::string Component::TypeName() const {
    if (!m_TypeName.empty()) return m_TypeName;
    int status = 0;
    // __cxa_demangle allocates with malloc, hence std::free. typeid(*this) names the derived class
    // because Component is polymorphic; if demangling fails, the mangled name is returned.
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(typeid(*this).name());
}

RoutineHandle Component::StartRoutine(Routine routine) {
    Runtime* runtime = CurrentRuntime();
    if (!runtime || m_Destroying) return {};
    return runtime->Routines().Start(this, std::move(routine));
}

void Component::StopRoutine(const RoutineHandle& handle) {
    Runtime* runtime = CurrentRuntime();
    auto state = handle.m_State.lock();
    // The weak handle locks to null once its routine is gone, and a routine started by another
    // component is left alone.
    if (runtime && state && state->owner == this) runtime->Routines().Stop(state);
}

void Component::StopAllRoutines() {
    if (Runtime* runtime = CurrentRuntime()) runtime->Routines().StopAll(this);
}

void Component::RegisterMethod(std::string name, std::function<void()> method) {
    // Registering a name again replaces the earlier method.
    m_Methods[std::move(name)] = std::move(method);
}

bool Component::CallMethod(std::string_view name) {
    const auto method = m_Methods.find(std::string(name));
    if (method == m_Methods.end()) return false;
    const std::function<void()> call = method->second;  // it may register methods itself
    call();
    return true;
}

void Component::RegisterMessage(std::string name, std::function<void(const std::string&)> handler) {
    m_Messages[std::move(name)] = std::move(handler);
}

bool Component::ReceiveMessage(const std::string& name, const std::string& text) {
    auto it = m_Messages.find(name);
    if (it == m_Messages.end()) return false;
    auto handler = it->second;  // the handler may replace itself
    handler(text);
    return true;
}

void Component::Invoke(std::string_view name, float seconds) {
    Runtime* runtime = CurrentRuntime();
    if (!runtime || m_Destroying) return;
    // Checked when scheduling, so a misspelt name is reported at the call that used it and nothing
    // is queued.
    if (!m_Methods.contains(std::string(name))) {
        Debug::LogError("Trying to invoke method " + TypeName() + "." + std::string(name) +
                        " that is not registered.");
        return;
    }
    runtime->ScheduleInvoke(this, std::string(name), seconds);
}

bool Component::IsInvoking(std::string_view name) const {
    Runtime* runtime = CurrentRuntime();
    return runtime && runtime->HasInvoke(this, name, false);
}

bool Component::IsInvoking() const {
    Runtime* runtime = CurrentRuntime();
    // The overload without a name passes true and an empty name to ask about any delayed call;
    // CancelInvoke does the same.
    return runtime && runtime->HasInvoke(this, {}, true);
}

void Component::CancelInvoke(std::string_view name) {
    if (Runtime* runtime = CurrentRuntime()) runtime->CancelInvokes(this, name, false);
}

void Component::CancelInvoke() {
    if (Runtime* runtime = CurrentRuntime()) runtime->CancelInvokes(this, {}, true);
}

}  // namespace Engine

/*
 * Ties the framework's lifetime to one scene component: waking registers the modules and then
 * applies the log and reference-pool settings, each update passes on both frame times, and
 * destruction shuts the framework down.
 */
#include "platform/kit/BaseComponent.h"

#include "framework/core/KorvaneEntry.h"
#include "framework/core/ReferencePool.h"
#include "platform/engine/Application.h"
#include "platform/kit/KitModules.h"

namespace Kit {

void BaseComponent::Awake() {
    RegisterFrameworkModules();
    Korvane::KorvaneLog::SetLogHelper(EnableEngineLog ? &m_LogHelper : nullptr);
    Korvane::ReferencePool::EnableStrictCheck(EnableStrictCheck);
}

void BaseComponent::Update() {
    Korvane::KorvaneEntry::Update(Engine::Time::DeltaTime(), Engine::Time::UnscaledDeltaTime());
}

void BaseComponent::OnDestroy() {
    Korvane::KorvaneEntry::Shutdown();
}

}  // namespace Kit

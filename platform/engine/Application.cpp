/*
 * Answers the static Application, Time and Screen calls by looking up Runtime::Current() each
 * time, so nothing about a runtime is cached here. Settings come from its ApplicationServices, or
 * from one shared default set when no runtime exists. Time values and the quit flag come from the
 * runtime itself and read as zero or false without one.
 */
#include "platform/engine/Application.h"

#include <chrono>

#include "platform/engine/Runtime.h"

namespace Engine {

double SteadyClock::Now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {
const ApplicationServices& Defaults() {
    static const ApplicationServices defaults;
    return defaults;
}
const ApplicationServices& Services() {
    Runtime* runtime = Runtime::Current();
    return runtime ? runtime->Services() : Defaults();
}
}  // namespace

namespace Application {
Platform CurrentPlatform() {
    return Services().platform;
}
NetworkReachability Reachability() {
    const auto& reachability = Services().reachability;
    // An empty function counts as no network. That differs from having no runtime, where the
    // default function answers LocalNetwork.
    return reachability ? reachability() : NetworkReachability::NotReachable;
}
std::string PersistentDataPath() {
    return Services().persistentDataPath;
}
void Quit() {
    // Without a runtime the request is dropped, not kept for a later one.
    if (Runtime* runtime = Runtime::Current()) runtime->RequestQuit();
}
bool IsQuitRequested() {
    Runtime* runtime = Runtime::Current();
    return runtime && runtime->QuitRequested();
}
}  // namespace Application

namespace Time {
float SinceStart() {
    Runtime* runtime = Runtime::Current();
    return runtime ? static_cast<float>(runtime->SinceStart()) : 0.0f;
}
float DeltaTime() {
    Runtime* runtime = Runtime::Current();
    return runtime ? static_cast<float>(runtime->DeltaTime()) : 0.0f;
}
float UnscaledDeltaTime() {
    Runtime* runtime = Runtime::Current();
    return runtime ? static_cast<float>(runtime->UnscaledDeltaTime()) : 0.0f;
}
uint64_t FrameCount() {
    Runtime* runtime = Runtime::Current();
    return runtime ? runtime->FrameCount() : 0;
}
}  // namespace Time

namespace Screen {
int Width() {
    return Services().screenWidth;
}
int Height() {
    return Services().screenHeight;
}
}  // namespace Screen

}  // namespace Engine

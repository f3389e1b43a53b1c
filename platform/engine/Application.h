#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Application services: what the running application knows about its
// platform, network, storage, time and screen. They belong to the current
// Runtime; tests inject a fake clock and fake reachability through
// ApplicationServices.
namespace Engine {

enum class Platform { Android, IOS, Web, Desktop };

enum class NetworkReachability { NotReachable, CarrierData, LocalNetwork };

// Seconds on a monotonic scale; only differences matter.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double Now() const = 0;
};

class SteadyClock final : public Clock {
public:
    double Now() const override;
};

// Time that moves only when a test moves it.
class FakeClock final : public Clock {
public:
    explicit FakeClock(double now = 0) : m_Now(now) {}
    double Now() const override { return m_Now.load(); }
    void Set(double now) { m_Now.store(now); }
    void Advance(double seconds) { m_Now.store(m_Now.load() + seconds); }

private:
    std::atomic<double> m_Now;
};

struct ApplicationServices {
    Platform platform = Platform::Desktop;
    // Asked on the main thread whenever code reads the reachability.
    std::function<NetworkReachability()> reachability = [] { return NetworkReachability::LocalNetwork; };
    std::string persistentDataPath;
    int screenWidth = 1920;
    int screenHeight = 1080;
    float timeScale = 1;
    std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
};

// Static access to the current Runtime's services (main thread). Without a
// runtime they answer with the defaults of ApplicationServices.
namespace Application {
Platform CurrentPlatform();
NetworkReachability Reachability();
std::string PersistentDataPath();
// Asks the player to stop after the current frame.
void Quit();
bool IsQuitRequested();
}  // namespace Application

namespace Time {
// Seconds since the runtime started, read at the start of the frame.
float SinceStart();
// Seconds the last frame took, times the time scale.
float DeltaTime();
float UnscaledDeltaTime();
uint64_t FrameCount();
}  // namespace Time

namespace Screen {
int Width();
int Height();
}  // namespace Screen

}  // namespace Engine

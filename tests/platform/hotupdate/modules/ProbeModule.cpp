// A tiny code module for the runtime's tests, built three times (PROBE_NAME
// "a", "b" and "c"): each registers the component type "HotUpdateTest.Probe";
// "c" also needs a function no host has (PROBE_NEEDS_MISSING).
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/EngineLog.h"

#ifdef PROBE_NEEDS_MISSING
void FunctionOfAnotherHostBuild();
#endif

namespace {

class Probe : public Engine::Component {
public:
    int32_t value = 0;
    void Awake() override {
        Engine::Debug::Log(std::string("probe ") + PROBE_NAME + " awake " + std::to_string(value));
    }
};

const bool registered = [] {
    Engine::RegisterComponent<Probe>("HotUpdateTest.Probe").Field("value", &Probe::value);
    Engine::Debug::Log(std::string("probe ") + PROBE_NAME + " registered");
#ifdef PROBE_NEEDS_MISSING
    FunctionOfAnotherHostBuild();
#endif
    return true;
}();

}  // namespace

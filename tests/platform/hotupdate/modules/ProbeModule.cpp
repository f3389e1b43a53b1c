// A tiny code module for the runtime's tests, built twice (PROBE_NAME "a"
// and "b"): both register the component type "HotUpdateTest.Probe".
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/EngineLog.h"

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
    return true;
}();

}  // namespace

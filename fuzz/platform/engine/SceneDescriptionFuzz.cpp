// Scene descriptions arrive with downloaded content: any bytes must end in a
// scene or a refusal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/engine/Engine.h"

namespace {
// Gives descriptions a component to fill: plain values, a list, a vector, and references to a
// scene object and to another Probe.
class Probe : public Engine::Component {
public:
    std::string text;
    int32_t number = 0;
    float ratio = 0;
    bool flag = false;
    std::vector<std::string> list;
    Engine::Vector3 vector;
    Engine::Ref<Engine::SceneObject> object;
    Engine::Ref<Probe> peer;
};

// Returns a value only so that a static's initialiser can call it.
bool Register() {
    Engine::RegisterComponent<Probe>("Probe")
        .Field("text", &Probe::text)
        .Field("number", &Probe::number)
        .Field("ratio", &Probe::ratio)
        .Field("flag", &Probe::flag)
        .Field("list", &Probe::list)
        .Field("vector", &Probe::vector)
        .Field("object", &Probe::object)
        .Field("peer", &Probe::peer);
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Registers Probe before the first parse and not again, since one process runs many inputs.
    static const bool registered = Register();
    (void)registered;
    auto result =
        Engine::SceneDescription::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    // An accepted scene is moved into a runtime made for this input and run for one frame, so
    // loading is exercised as well as parsing.
    if (result.scene) {
        Engine::Runtime runtime;
        runtime.LoadScene(std::move(result.scene), Engine::LoadSceneMode::Single);
        runtime.RunFrame();
    }
    return 0;
}

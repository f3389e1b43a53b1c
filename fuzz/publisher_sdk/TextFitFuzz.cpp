// Label texts (answers of the SDK end up in labels): laid out at a width
// from the first byte, then rewritten by TextFit over a few frames.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/engine/Engine.h"
#include "platform/ui/Ui.h"
#include "publisher_sdk/TextComponents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const float width = static_cast<float>(data[0] % 64) * 10.0f;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    Engine::LayoutText(text, 20, width);

    Engine::Runtime runtime;
    auto scene = std::make_unique<Engine::Scene>("Fuzz");
    Engine::SceneObject* object = scene->CreateObject("Text");
    Engine::RectOf(*object).size = {width, 100};
    auto* label = object->AddComponent<ferrowsdk::TextFit>();
    label->fontSize = 20;
    label->text = text;
    runtime.LoadScene(std::move(scene), Engine::LoadSceneMode::Single);
    for (int frame = 0; frame < 4; ++frame) runtime.RunFrame();
    return 0;
}

#include "platform/gui/Input.h"

#include <algorithm>
#include <vector>

namespace Engine::Input {

namespace {
std::vector<KeyCode>& FrameKeys() {
    static std::vector<KeyCode> keys;
    return keys;
}
}  // namespace

bool GetKeyDown(KeyCode key) {
    const auto& keys = FrameKeys();
    return key != KeyCode::None && std::find(keys.begin(), keys.end(), key) != keys.end();
}

void SetFrameEvents(std::span<const Event> events) {
    auto& keys = FrameKeys();
    keys.clear();
    for (const Event& event : events) {
        if (event.type == EventType::KeyDown) keys.push_back(event.keyCode);
    }
}

}  // namespace Engine::Input

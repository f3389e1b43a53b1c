/*
 * Holds one frame's input in two function-local statics that SetFrameEvents refills and both
 * queries read, so the whole process shares a single set of keys and events.
 */
#include "platform/gui/Input.h"

#include <algorithm>
#include <vector>

namespace Engine::Input {

namespace {
std::vector<KeyCode>& FrameKeys() {
    static std::vector<KeyCode> keys;
    return keys;
}
std::vector<Event>& Events() {
    static std::vector<Event> events;
    return events;
}
}  // namespace

bool GetKeyDown(KeyCode key) {
    const auto& keys = FrameKeys();
    return key != KeyCode::None && std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The span views the stored list, so it holds only until the next SetFrameEvents.
std::span<const Event> FrameEvents() {
    return Events();
}

void SetFrameEvents(std::span<const Event> events) {
    auto& keys = FrameKeys();
    keys.clear();
    Events().clear();
    for (const Event& event : events) {
        if (event.type == EventType::KeyDown) keys.push_back(event.keyCode);
        if (event.type == EventType::KeyDown || event.type == EventType::MouseDown) Events().push_back(event);
    }
}

}  // namespace Engine::Input

#pragma once

#include <cstdint>
#include <string_view>

#include "platform/engine/Math.h"

namespace Engine {

// Keys. A printable ASCII key has the code of its unshifted character
// ('a' for the A key, '`' for the back-quote key); the others follow 256.
enum class KeyCode : int32_t {
    None = 0,
    Backspace = 8,
    Tab = 9,
    Return = 13,
    Escape = 27,
    Space = 32,
    BackQuote = 96,
    Delete = 127,
    KeypadEnter = 256,
    UpArrow,
    DownArrow,
    LeftArrow,
    RightArrow,
    Home,
    End,
};

enum class EventModifiers : uint8_t {
    None = 0,
    Shift = 1,
    Control = 2,
    Alt = 4,
    Command = 8,
    CapsLock = 16,
};
constexpr EventModifiers operator|(EventModifiers a, EventModifiers b) {
    return static_cast<EventModifiers>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr EventModifiers operator&(EventModifiers a, EventModifiers b) {
    return static_cast<EventModifiers>(static_cast<uint8_t>(a) & static_cast<uint8_t>(b));
}
constexpr bool Any(EventModifiers m) {
    return m != EventModifiers::None;
}

enum class EventType : uint8_t {
    KeyDown,
    Layout,     // first pass of a frame: controls report their sizes
    Repaint,    // last pass of a frame: controls record the draw list
    Used,       // a key event that a control has consumed
    Ignore,     // matches nothing (an unknown key description)
    MouseDown,  // a press of the primary pointer button: a tap at `mousePosition`
};

struct Event {
    EventType type = EventType::Ignore;
    KeyCode keyCode = KeyCode::None;
    char32_t character = 0;  // the character the key types, 0 for none
    EventModifiers modifiers = EventModifiers::None;
    Vector2 mousePosition{};  // MouseDown: screen pixels from the top-left

    // The key-down event described by `description`: "return", "[enter]"
    // (keypad), "escape", "tab", "space", "backspace", "delete", "up",
    // "down", "left", "right", "home", "end", or one printable ASCII
    // character. Anything else gives an Ignore event.
    static Event KeyboardEvent(std::string_view description);
    // The key-down event of typing `character` (an upper-case letter is its
    // key with Shift).
    static Event Typed(char32_t character);
    static Event Key(KeyCode key, EventModifiers modifiers = EventModifiers::None) {
        return {EventType::KeyDown, key, 0, modifiers, {}};
    }
    static Event Tap(Vector2 position) { return {EventType::MouseDown, KeyCode::None, 0, {}, position}; }

    // The event of the current GUI pass (an Ignore event outside one).
    static Event& current();

    void Use() {
        if (type == EventType::KeyDown) type = EventType::Used;
    }

    // Same kind and, for key events, same key and same modifiers apart from
    // caps lock. An Ignore event equals nothing.
    bool operator==(const Event& other) const;
};

}  // namespace Engine

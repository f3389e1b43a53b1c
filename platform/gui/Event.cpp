/*
 * Builds key-down events from a description or a character and compares them, with KeyboardEvent
 * trying a table of names first and leaving single visible characters to Typed.
 */
#include "platform/gui/Event.h"

#include <array>
#include <utility>

namespace Engine {

namespace {
constexpr std::array<std::pair<std::string_view, KeyCode>, 13> kNamedKeys{{
    {"return", KeyCode::Return},
    {"[enter]", KeyCode::KeypadEnter},
    {"escape", KeyCode::Escape},
    {"tab", KeyCode::Tab},
    {"space", KeyCode::Space},
    {"backspace", KeyCode::Backspace},
    {"delete", KeyCode::Delete},
    {"up", KeyCode::UpArrow},
    {"down", KeyCode::DownArrow},
    {"left", KeyCode::LeftArrow},
    {"right", KeyCode::RightArrow},
    {"home", KeyCode::Home},
    {"end", KeyCode::End},
}};
}  // namespace

Event Event::KeyboardEvent(std::string_view description) {
    for (const auto& [name, key] : kNamedKeys) {
        if (description == name) {
            Event event = Key(key);
            // Key leaves the character at 0, and a text field inserts the character rather than
            // the key code, so a space needs it set.
            if (key == KeyCode::Space) event.character = ' ';
            return event;
        }
    }
    if (description.size() == 1 && description[0] > ' ' && description[0] < 0x7F) {
        return Typed(static_cast<unsigned char>(description[0]));
    }
    return {};
}

Event Event::Typed(char32_t character) {
    Event event{EventType::KeyDown, KeyCode::None, character, EventModifiers::None};
    if (character >= 'A' && character <= 'Z') {
        // 'Q' (81) becomes 81 - 65 + 97 = 113, the code of 'q'.
        event.keyCode = static_cast<KeyCode>(character - 'A' + 'a');
        event.modifiers = EventModifiers::Shift;
    } else if (character >= ' ' && character < 0x7F) {
        event.keyCode = static_cast<KeyCode>(character);
    }
    // Characters outside printable ASCII skip both branches and keep KeyCode::None with their
    // character set.
    return event;
}

bool Event::operator==(const Event& other) const {
    if (type == EventType::Ignore || other.type == EventType::Ignore) return false;
    if (type != other.type) return false;
    // Used never equals KeyDown, so a consumed key no longer matches a shortcut; layout, repaint
    // and mouse events compare by kind alone.
    if (type != EventType::KeyDown && type != EventType::Used) return true;
    const auto relevant =
        EventModifiers::Shift | EventModifiers::Control | EventModifiers::Alt | EventModifiers::Command;
    return keyCode == other.keyCode && (modifiers & relevant) == (other.modifiers & relevant);
}

}  // namespace Engine

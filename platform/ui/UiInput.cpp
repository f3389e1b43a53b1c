/*
 * Feeds the frame's input events to the retained UI and turns that UI into draw commands. Mouse
 * presses go through the rays, while keys move a selection over the buttons found in drawing order
 * or click the selected one. The button list is rebuilt from the live scenes whenever it is
 * needed, so the stored selection is just compared, not followed. Drawing relies on meshes and
 * label lines left by the last geometry rebuild.
 */
#include "platform/ui/UiInput.h"

#include <algorithm>

#include "base/Utf8.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/EngineLog.h"
#include "platform/gui/Input.h"

namespace Engine {

namespace {

// Button::Click does not test for zero scale, so this check is what keeps the keys off hidden
// buttons.
bool Selectable(const Button& button) {
    return button.interactable && button.IsActiveAndEnabled() && IsShown(button.Owner());
}

// The label's text with a line feed at every break of its last layout.
std::string ShownLines(const Label& label) {
    const std::vector<UILineInfo>& lines = label.Lines();
    // Line starts index the text that was laid out, which may differ from the current one; before
    // the first layout the current text is used unbroken.
    const std::string& text = lines.empty() ? label.Text() : label.LaidOutText();
    std::string out;
    size_t line = 1;
    int32_t index = 0;
    for (size_t pos = 0; pos < text.size(); ++index) {
        const size_t start = pos;
        Engine::Utf8::Decode(text, pos);
        if (line < lines.size() && lines[line].startCharIdx == index) {
            // A break caused by a line feed already has one in the output, so just wrapped lines
            // gain one: "ab cd" broken at index 3 becomes "ab \ncd".
            if (!out.ends_with('\n')) out.push_back('\n');
            ++line;
        }
        out.append(text, start, pos - start);
    }
    return out;
}

}  // namespace

// A button is found through a graphic on its own object, so one without a graphic is not listed.
// The duplicate check covers objects with several graphics.
std::vector<Button*> SelectableButtons() {
    std::vector<Button*> buttons;
    for (Graphic* graphic : Rays::GraphicsInDrawOrder()) {
        auto* button = graphic->Owner().GetComponent<Button>();
        if (button && Selectable(*button) &&
            std::find(buttons.begin(), buttons.end(), button) == buttons.end())
            buttons.push_back(button);
    }
    return buttons;
}

// Gives null while the stored button is gone, hidden or disabled, but keeps the pointer, so the
// selection returns once the button is selectable again.
Button* EventSystem::Selected() const {
    const std::vector<Button*> buttons = SelectableButtons();
    const auto it = std::find(buttons.begin(), buttons.end(), m_Selected);
    return it == buttons.end() ? nullptr : *it;
}

void EventSystem::Update() {
    for (const Event& event : Input::FrameEvents()) {
        if (event.type == EventType::MouseDown) {
            Rays::Tap(event.mousePosition);
            continue;
        }
        if (event.type != EventType::KeyDown) continue;
        // Looked up again for each key, since an earlier event in the same frame may have hidden
        // or destroyed buttons.
        const std::vector<Button*> buttons = SelectableButtons();
        const auto at = std::find(buttons.begin(), buttons.end(), m_Selected);
        const bool back = event.keyCode == KeyCode::UpArrow || event.keyCode == KeyCode::LeftArrow ||
                          (event.keyCode == KeyCode::Tab && Any(event.modifiers & EventModifiers::Shift));
        const bool forth = !back && (event.keyCode == KeyCode::DownArrow ||
                                     event.keyCode == KeyCode::RightArrow || event.keyCode == KeyCode::Tab);
        // With no valid selection, back starts at the last button and forth at the first. Both
        // wrap: with three buttons, forth from the third gives the first.
        if ((back || forth) && !buttons.empty()) {
            if (at == buttons.end())
                m_Selected = back ? buttons.back() : buttons.front();
            else if (back)
                m_Selected = at == buttons.begin() ? buttons.back() : *(at - 1);
            else
                m_Selected = at + 1 == buttons.end() ? buttons.front() : *(at + 1);
        } else if ((event.keyCode == KeyCode::Return || event.keyCode == KeyCode::KeypadEnter) &&
                   at != buttons.end()) {
            (*at)->Click();
        }
    }
}

void AppendUiDrawList(DrawList& list, const Button* selected) {
    // Reaches from -1,000,000 to 1,000,000 on both axes, so in practice it cuts nothing.
    const Rect screen{-1.0e6f, -1.0e6f, 2.0e6f, 2.0e6f};
    for (Graphic* graphic : Rays::GraphicsInDrawOrder()) {
        // A graphic not yet rebuilt has no vertices and is left out, as is a label holding nothing
        // but spaces.
        if (!graphic->IsActiveAndEnabled() || !IsShown(graphic->Owner()) ||
            graphic->GetMesh().vertices.empty())
            continue;
        const UiBox box = graphic->ScreenBox();
        DrawCommand command;
        command.rect = {box.x, box.y, box.width, box.height};
        command.clip = screen;
        // Tested before the button, so a label on the button's own object is drawn as text and not
        // as a box.
        if (auto* label = dynamic_cast<Label*>(graphic)) {
            command.kind = DrawKind::Label;
            command.text = ShownLines(*label);
        } else if (auto* button = graphic->Owner().GetComponent<Button>()) {
            command.kind = DrawKind::Window;
            command.highlighted = button == selected;
        } else {
            continue;
        }
        list.push_back(std::move(command));
    }
}

void ClickBinding::Awake() {
    auto* button = GetComponent<Button>();
    if (!button) {
        Debug::LogError("ClickBinding on '" + Owner().Path() + "' has no button.");
        return;
    }
    // Target and method are read at the click, so values set after Awake count. Components are
    // tried in order until one accepts the method; the error is reached when none does.
    button->OnClick().AddListener([this] {
        if (target) {
            for (const auto& component : target->Components()) {
                if (component->CallMethod(method)) return;
            }
        }
        Debug::LogError("ClickBinding on '" + Owner().Path() + "': no method '" + method +
                        "' on its target.");
    });
}

void RegisterUiInputComponents() {
    RegisterComponent<EventSystem>("EventSystem");
    RegisterComponent<ClickBinding>("ClickBinding")
        .Field("target", &ClickBinding::target)
        .Field("method", &ClickBinding::method);
}

}  // namespace Engine

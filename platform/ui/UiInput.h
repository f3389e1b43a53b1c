#pragma once

#include "platform/gui/Gui.h"
#include "platform/ui/Ui.h"

// Input and drawing of the retained UI through the GUI layer's front ends.
namespace Engine {

// Sends the frame's taps through the pointer rays and lets keys walk the
// buttons: Tab, Down or Right select the next shown, interactable button in
// drawing order, Shift-Tab, Up or Left the one before, Enter (main or
// keypad) presses the selected one.
class EventSystem : public Component {
public:
    Button* Selected() const;
    void SetSelected(Button* button) { m_Selected = button; }
    void Update() override;

private:
    Button* m_Selected = nullptr;  // only compared with live buttons
};

// Binds the button on its object to a named method (Component::
// RegisterMethod) of a component on `target`: a click calls it. A target or
// method that is missing at the click logs an error.
class ClickBinding : public Component {
public:
    Engine::Ref<SceneObject> target;
    std::string method;
    void Awake() override;
};

// The buttons that keys can select, in drawing order.
std::vector<Button*> SelectableButtons();

// Appends what the current runtime's retained UI shows: every shown label's
// lines as laid out, a box for every shown button's graphic (highlighted for
// `selected`). Graphics without geometry add nothing.
void AppendUiDrawList(DrawList& list, const Button* selected);

// Registers "EventSystem" and "ClickBinding" (target, method) for scene
// descriptions.
void RegisterUiInputComponents();

}  // namespace Engine

#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

// The retained UI toolkit: components on scene objects. Visibility is the
// objects' active flags and scales; what is drawn is left to a front end.
namespace Engine {

// The rectangle of a UI element: its size in pixels.
class UiRect : public Component {
public:
    Vector2 size{100, 100};

    Vector2 Size() const { return size; }
    void SetSize(Vector2 value) { size = value; }
};

// The UiRect of an object, added when it has none.
UiRect& RectOf(SceneObject& object);

// A text label. Layout is a simple text generation: every code point
// advances half the font size, wide (East Asian) ones the full size; lines
// break only at "\n".
class Label : public Component {
public:
    std::string text;
    float fontSize = 28;

    // Told every text set through SetText, also an unchanged one (a status
    // display follows the label with it).
    std::function<void(const std::string&)> onTextSet;

    const std::string& Text() const { return text; }
    void SetText(std::string value) {
        text = std::move(value);
        if (onTextSet) onTextSet(text);
    }
    float PreferredWidth() const;
    float PreferredHeight() const;
};

// A bar whose value stays between 0 and 1.
class Slider : public Component {
public:
    float Value() const { return m_Value; }
    // Clamped to [0, 1]; not-a-number counts as 0.
    void SetValue(float value);

private:
    float m_Value = 0;
};

// A picture; `nativeSize` is the size of the picture itself. Shown while
// enabled.
class Image : public Component {
public:
    Vector2 nativeSize{0, 0};

    void SetNativeSize();
    Vector2 Size();
    void SetSize(Vector2 value);
};

// Handlers of an event; added handlers accumulate, a handler may add or
// remove handlers while the event runs (it runs over a snapshot).
class ClickEvent {
public:
    int AddListener(std::function<void()> handler);
    void RemoveListener(int id);
    void RemoveAllListeners() { m_Handlers.clear(); }
    size_t ListenerCount() const { return m_Handlers.size(); }
    void Invoke() const;

private:
    std::vector<std::pair<int, std::function<void()>>> m_Handlers;
    int m_NextId = 1;
};

class Button : public Component {
public:
    bool interactable = true;

    ClickEvent& OnClick() { return m_OnClick; }
    // A press: runs the click handlers when the button is active, enabled
    // and interactable; false otherwise.
    bool Click();

private:
    ClickEvent m_OnClick;
};

// Makes the object's rect fit the labels of its direct children plus the
// padding, whenever the layout is rebuilt.
class FitToContent : public Component {
public:
    Vector2 padding{20, 10};
    void Fit();
};

namespace Layout {
// Rebuilds at once the layout of the rect's object and everything below it
// (children first), so sizes fit their contents in this frame.
void RebuildNow(UiRect& rect);
}  // namespace Layout

// Registers the UI components for scene descriptions: "UiRect" (size),
// "Label" (text, fontSize), "Slider", "Image" (nativeSize), "Button"
// (interactable), "FitToContent" (padding).
void RegisterUiComponents();

}  // namespace Engine

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/gui/Event.h"

// A headless immediate-mode GUI. Every frame runs one pass per key event and
// a repaint pass that records a draw list, each after a layout pass; in each
// pass the same controls are called in the same order. Units are pixels: a line of
// text is `LineHeight` high and a character `CharWidth` wide, so a front end
// can map the draw list onto a character grid. Main thread only.
namespace Engine {

struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool operator==(const Rect&) const = default;
};

// The text-editing state of a text field; positions count code points.
struct TextEditor {
    std::string text;  // the text the field last adopted
    int32_t cursorIndex = 0;
    int32_t selectIndex = 0;  // the selection anchor; equal to the cursor when nothing is selected
};

enum class DrawKind : uint8_t { Window, Label, TextField, VerticalScrollbar };

struct DrawCommand {
    DrawKind kind = DrawKind::Label;
    Rect rect;            // screen position; labels in a scroll view are already shifted
    Rect clip;            // only what lies inside is visible
    std::string text;     // window title, label or field text
    int32_t cursor = -1;  // focused text field: cursor in code points
    int32_t selectIndex = -1;
    float scrollOffset = 0;    // scrollbar: vertical offset
    float contentHeight = 0;   // scrollbar: height of the content
    bool highlighted = false;  // window: the selected one of several
};
using DrawList = std::vector<DrawCommand>;

namespace GUI {
inline constexpr float LineHeight = 20;
inline constexpr float CharWidth = 10;

// Names the next control drawn (consumed by it).
void SetNextControlName(std::string_view name);
// Gives keyboard focus to the control of that name; the empty name clears it.
void FocusControl(std::string_view name);
std::string GetNameOfFocusedControl();
// The editing state of the control that has keyboard focus; null when none
// has. A cursor set here before the field is drawn stays where it was set
// (within the text the field adopts).
TextEditor* KeyboardTextEditor();

// A single-line text field at an explicit position. It types printable
// characters and edits at the cursor while focused; `maxLength` caps the
// code points that typing can reach (0: nothing can be typed).
std::string TextField(const Rect& position, std::string_view text, int32_t maxLength);
}  // namespace GUI

namespace GUILayout {
using WindowFunction = std::function<void(int32_t id)>;

// A window at `clientRect` whose content `func` draws with the layout
// functions, top to bottom; returns the rectangle.
Rect Window(int32_t id, const Rect& clientRect, const WindowFunction& func, std::string_view title);
// A scroll view taking the height the fixed controls leave; returns the
// offset limited to the content (in the layout pass only to 0 and above).
Vector2 BeginScrollView(Vector2 scrollPosition, bool alwaysShowHorizontal, bool alwaysShowVertical);
void EndScrollView();
void Label(std::string_view text);
std::string TextField(std::string_view text);
std::string TextField(std::string_view text, int32_t maxLength);
}  // namespace GUILayout

class GuiSystem {
public:
    static GuiSystem& Instance();

    // Runs one frame of passes over `screen`: one per key-down event of
    // `events`, then repaint, each after a layout pass. `drawAll` runs every GUI pass hook once; each hook
    // should go through Invoke.
    void RunFrame(Vector2 screen, std::span<const Event> events, const std::function<void()>& drawAll);
    // Runs one hook of a pass. An exception escaping it is logged at error
    // level; the windows and scroll views it left open are closed, also when
    // it returns normally.
    void Invoke(const std::function<void()>& hook) noexcept;

    // The draw list of the last repaint pass.
    const DrawList& LastDrawList() const;
    bool InPass() const;

    // Forgets focus, editing states and layouts (tests).
    void Reset();

    // Internal to the GUI layer.
    struct State;
    static State& state();

private:
    GuiSystem();
    ~GuiSystem();
    std::unique_ptr<State> m_State;
};

}  // namespace Engine

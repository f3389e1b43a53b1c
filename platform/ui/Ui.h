#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

// The retained UI toolkit: components on scene objects. Visibility is the
// objects' active flags and scales; what is drawn is left to a front end.
namespace Engine {

// A rectangle on the screen in pixels, y growing downwards.
struct UiBox {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    // Edges left and top inside, right and bottom outside.
    bool Contains(Vector2 point) const;
    bool operator==(const UiBox&) const = default;
};

// The rectangle of a UI element: its size in pixels and the position of its
// top-left corner relative to the nearest ancestor that has a rect (the
// screen's top-left for none).
class UiRect : public Component {
public:
    Vector2 size{100, 100};
    Vector2 position{0, 0};

    Vector2 Size() const { return size; }
    // Marks the graphics on its object for a new geometry when it changes.
    void SetSize(Vector2 value);
    Vector2 Position() const { return position; }
    void SetPosition(Vector2 value) { position = value; }
    UiBox ScreenBox() const;
};

// The UiRect of an object, added when it has none.
UiRect& RectOf(SceneObject& object);
// Active in the hierarchy and no scale of it or of an ancestor zero on x or y.
bool IsShown(const SceneObject& object);

struct UIVertex {
    Vector2 position;  // pixels from the graphic's top-left
    uint32_t color = 0xFFFFFFFF;
    char32_t character = 0;  // the glyph a text quad shows, 0 for none
};

struct Mesh {
    std::vector<UIVertex> vertices;
    std::vector<int32_t> indices;  // three per triangle
};

// Collects the vertices and triangles of one geometry generation.
class VertexHelper {
public:
    void Clear();
    int32_t currentVertCount() const { return static_cast<int32_t>(m_Vertices.size()); }
    int32_t currentIndexCount() const { return static_cast<int32_t>(m_Indices.size()); }
    void AddVert(const UIVertex& vertex) { m_Vertices.push_back(vertex); }
    // Indices of vertices added before; out-of-range ones are refused.
    bool AddTriangle(int32_t a, int32_t b, int32_t c);
    // Four vertices, clockwise from the top-left, as two triangles.
    void AddUIVertexQuad(const UIVertex (&quad)[4]);
    void FillMesh(Mesh& mesh) const;

private:
    std::vector<UIVertex> m_Vertices;
    std::vector<int32_t> m_Indices;
};

// Something drawn by the toolkit. Changing what it shows marks its geometry
// for rebuilding (SetVerticesDirty); the rebuild of every marked graphic that
// is active runs once a frame, in the render phase, through the overridable
// generation step. Pointer rays hit a graphic over its rectangle while its
// ray-target flag is on.
class Graphic : public Component {
public:
    bool raycastTarget = true;

    Graphic();
    ~Graphic() override;

    // Marks the geometry for rebuilding and calls the dirty-vertices callbacks.
    void SetVerticesDirty();
    bool VerticesDirty() const { return m_Dirty; }
    // Callbacks for the moment the geometry is marked (over a snapshot).
    int RegisterDirtyVerticesCallback(std::function<void()> callback);
    void UnregisterDirtyVerticesCallback(int id);

    // Generates the geometry now: the legacy mesh step while the legacy
    // switch is on, else the vertex-builder step.
    void Rebuild();
    const Mesh& GetMesh() const { return m_Mesh; }

    bool useLegacyMeshGeneration() const { return m_UseLegacyMeshGeneration; }
    UiBox ScreenBox() const;
    // Whether a ray at `point` (screen pixels) stops at this graphic.
    virtual bool Raycast(Vector2 point) const;

    void OnEnable() override;
    void OnDisable() override;

protected:
    void useLegacyMeshGeneration(bool value) { m_UseLegacyMeshGeneration = value; }
    // The vertex-builder step; the default is one quad over the rectangle.
    virtual void OnPopulateMesh(VertexHelper& vh);
    // The legacy step: one quad over the rectangle, straight into the mesh.
    virtual void OnFillMeshLegacy(Mesh& mesh);

private:
    Mesh m_Mesh;
    std::vector<std::pair<int, std::function<void()>>> m_DirtyCallbacks;
    int m_NextCallbackId = 1;
    bool m_Dirty = false;
    bool m_UseLegacyMeshGeneration = true;
};

// A graphic that a mask can cut; there are no masks yet, so the switch only
// records the wish.
class MaskableGraphic : public Graphic {
public:
    bool maskable = true;
};

// Rebuilds the geometry of every marked graphic that is active and enabled
// (once; one marked during the rebuild waits for the next one). The render
// phase of every frame does it.
void RebuildMarkedGraphics();

// A line of a text layout: the index (code points) of its first character
// in the text laid out, its top and height in pixels.
struct UILineInfo {
    int32_t startCharIdx = 0;
    float topY = 0;
    float height = 0;
};

// The toolkit's text generation. Every code point advances half the font
// size per display cell (wide East Asian characters the full size). Lines
// break at "\n", and where the next character would pass `width`: after the
// last space of the line, else between two wide characters, else (a word
// longer than the line) before the character that does not fit. Spaces at a
// line's end may pass the width. A width of 0 or less, or not a number,
// breaks only at "\n". Always at least one line.
std::vector<UILineInfo> LayoutText(std::string_view text, float fontSize, float width);

// A text label. Its layout is made by its geometry generation: lines broken
// to the width of its rect (no rect: only at "\n").
class Label : public MaskableGraphic {
public:
    std::string text;  // set by scene descriptions; use SetText afterwards
    float fontSize = 28;
    // Told every text set through SetText, also an unchanged one (a status
    // display follows the label with it).
    std::function<void(const std::string&)> onTextSet;

    Label();
    const std::string& Text() const { return text; }
    // A different text marks the geometry for rebuilding.
    void SetText(std::string value);
    void SetFontSize(float value);
    // Width and height of the text unbroken.
    float PreferredWidth() const;
    float PreferredHeight() const;

    // The lines of the most recent layout and the text it laid out.
    const std::vector<UILineInfo>& Lines() const { return m_Lines; }
    int32_t LineCount() const { return static_cast<int32_t>(m_Lines.size()); }
    const std::string& LaidOutText() const { return m_LaidOut; }

protected:
    // Lays the text out and adds one quad per visible character.
    void OnPopulateMesh(VertexHelper& vh) override;

private:
    std::vector<UILineInfo> m_Lines;
    std::string m_LaidOut;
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
class Image : public MaskableGraphic {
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

// Receives the taps whose ray stops at a graphic on its object or below it.
class TapHandler {
public:
    virtual ~TapHandler() = default;
    virtual void OnTap() = 0;
};

class Button : public Component, public TapHandler {
public:
    bool interactable = true;

    ClickEvent& OnClick() { return m_OnClick; }
    // A press: runs the click handlers when the button is active, enabled
    // and interactable; false otherwise.
    bool Click();
    // A tap presses it.
    void OnTap() override { Click(); }

private:
    ClickEvent m_OnClick;
};

namespace Rays {
// Graphics of the current runtime's loaded scenes in drawing order: scenes
// as loaded, objects depth first (parent before children), components in
// order. Later ones lie over earlier ones.
std::vector<Graphic*> GraphicsInDrawOrder();
// The topmost shown, active and enabled graphic whose ray-target flag is on
// and whose rectangle holds `point`; null for none.
Graphic* Topmost(Vector2 point);
// A tap at `point`: the first tap handler on the topmost graphic's object or
// its nearest ancestor receives it. Returns the graphic hit, null for none.
Graphic* Tap(Vector2 point);
}  // namespace Rays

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

// Registers the UI components for scene descriptions: "UiRect" (size,
// position), "Label" (text, fontSize, raycastTarget), "Slider", "Image"
// (nativeSize, raycastTarget), "Button" (interactable), "FitToContent"
// (padding).
void RegisterUiComponents();

}  // namespace Engine

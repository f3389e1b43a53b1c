/*
 * Turns UI state into meshes, text lines, layout sizes and ray hits. A setter such as SetText or
 * SetSize marks a graphic, which puts its raw pointer in one shared list; a hook on the current
 * runtime's render phase walks that list and calls Rebuild, which fills the mesh by the legacy or
 * the vertex-builder step. A label's lines come from that same step, so they can lag behind its
 * text until the next rebuild. Rays collect graphics in drawing order and search them backwards,
 * so the hit is the one drawn last.
 */
#include "platform/ui/Ui.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include "base/Utf8.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/EngineLog.h"
#include "platform/engine/Runtime.h"

namespace Engine {
namespace {

// Graphics whose geometry waits for a rebuild, in the order they were marked.
std::vector<Graphic*>& Marked() {
    // The pointers are not owned; a graphic's destructor takes it out of the list.
    static std::vector<Graphic*> marked;
    return marked;
}

// The runtime whose render phase rebuilds marked graphics, known by its
// main-thread queue (which no later runtime can share).
std::weak_ptr<MainThreadQueue>& HookedQueue() {
    // Held weakly, so a finished runtime's queue is not kept alive; an expired entry locks to null
    // and cannot match a live queue.
    static std::weak_ptr<MainThreadQueue> queue;
    return queue;
}

// Returns early while the current runtime is the one hooked last, so repeated marks do not stack
// hooks on it. With no runtime the marks simply stay in the list.
void HookCurrentRuntime() {
    Runtime* runtime = Runtime::Current();
    if (!runtime) return;
    const auto queue = runtime->MainQueue();
    if (HookedQueue().lock() == queue) return;
    HookedQueue() = queue;
    runtime->AddRenderHook([] { RebuildMarkedGraphics(); });
}

void Unmark(Graphic* graphic) {
    std::erase(Marked(), graphic);
}

bool IsFinite(Vector2 v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

// The corners run clockwise from the top-left, the order AddUIVertexQuad needs to split them into
// two triangles.
void AddQuad(VertexHelper& vh, float x, float y, float width, float height, char32_t character) {
    const UIVertex quad[4] = {{{x, y}, 0xFFFFFFFF, character},
                              {{x + width, y}, 0xFFFFFFFF, character},
                              {{x + width, y + height}, 0xFFFFFFFF, character},
                              {{x, y + height}, 0xFFFFFFFF, character}};
    vh.AddUIVertexQuad(quad);
}

// At font size 28 a one-cell character advances 14 pixels and a two-cell one 28.
float Advance(char32_t c, float fontSize) {
    return fontSize * 0.5f * static_cast<float>(Utf8::DisplayWidth(c));
}

bool IsWideCharacter(char32_t c) {
    return Utf8::DisplayWidth(c) == 2;
}

std::u32string CodePoints(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) out.push_back(Utf8::Decode(text, pos));
    return out;
}

}  // namespace

// The half-open edges keep two touching boxes from both claiming a point: x 0 with width 100 holds
// 99.5 but not 100. A box of zero width or height holds nothing.
bool UiBox::Contains(Vector2 point) const {
    return point.x >= x && point.x < x + width && point.y >= y && point.y < y + height;
}

void UiRect::SetSize(Vector2 value) {
    if (value == size) return;
    size = value;
    if (!GetComponent<UiRect>()) return;  // on no object
    for (const auto& component : Owner().Components()) {
        // Children need no mark, since the default quad and the label layout use just the size of
        // their own object's rect.
        if (auto* graphic = dynamic_cast<Graphic*>(component.get())) graphic->SetVerticesDirty();
    }
}

UiBox UiRect::ScreenBox() const {
    // A non-finite position counts as (0, 0), and such ancestors are skipped below, so one bad
    // value does not spoil the sum. A rect at (10, 5) under one at (100, 50) gives (110, 55).
    Vector2 at = IsFinite(position) ? position : Vector2{};
    if (!GetComponent<UiRect>()) return {at.x, at.y, size.x, size.y};
    for (SceneObject* parent = Owner().Parent(); parent; parent = parent->Parent()) {
        if (auto* rect = parent->GetComponent<UiRect>(); rect && IsFinite(rect->position)) {
            at.x += rect->position.x;
            at.y += rect->position.y;
        }
    }
    return {at.x, at.y, size.x, size.y};
}

// This can add a component with the default 100 by 100 size, so even a read such as Image::Size
// may change the object.
UiRect& RectOf(SceneObject& object) {
    if (auto* rect = object.GetComponent<UiRect>()) return *rect;
    return *object.AddComponent<UiRect>();
}

bool IsShown(const SceneObject& object) {
    if (!object.ActiveInHierarchy()) return false;
    for (const SceneObject* at = &object; at; at = at->Parent()) {
        const Vector3 scale = at->LocalScale();
        if (scale.x == 0 || scale.y == 0) return false;
    }
    return true;
}

void VertexHelper::Clear() {
    m_Vertices.clear();
    m_Indices.clear();
}

// All three indices are checked before anything is stored, so a refused triangle leaves the index
// list a multiple of three.
bool VertexHelper::AddTriangle(int32_t a, int32_t b, int32_t c) {
    const int32_t count = currentVertCount();
    for (const int32_t index : {a, b, c}) {
        if (index < 0 || index >= count) return false;
    }
    m_Indices.insert(m_Indices.end(), {a, b, c});
    return true;
}

void VertexHelper::AddUIVertexQuad(const UIVertex (&quad)[4]) {
    // Taken before the vertices are added: with 4 already present, the triangles are 4, 5, 6 and
    // 6, 7, 4.
    const int32_t first = currentVertCount();
    for (const UIVertex& vertex : quad) AddVert(vertex);
    AddTriangle(first, first + 1, first + 2);
    AddTriangle(first + 2, first + 3, first);
}

void VertexHelper::FillMesh(Mesh& mesh) const {
    mesh.vertices = m_Vertices;
    mesh.indices = m_Indices;
}

Graphic::Graphic() = default;

Graphic::~Graphic() {
    Unmark(this);
}

void Graphic::SetVerticesDirty() {
    if (!m_Dirty) {
        // The flag mirrors membership in the marked list, which keeps a graphic from being listed
        // twice; Rebuild resets both together.
        m_Dirty = true;
        Marked().push_back(this);
    }
    // Also when already marked: the mark may date from before any runtime.
    HookCurrentRuntime();
    // The copy lets a callback register or unregister others without breaking the loop; one
    // removed meanwhile still runs this time. Callbacks run even if the graphic was already
    // marked.
    const auto snapshot = m_DirtyCallbacks;
    for (const auto& [id, callback] : snapshot) callback();
}

// An empty callback uses up an id but is not stored, so unregistering that id later does nothing.
int Graphic::RegisterDirtyVerticesCallback(std::function<void()> callback) {
    const int id = m_NextCallbackId++;
    if (callback) m_DirtyCallbacks.emplace_back(id, std::move(callback));
    return id;
}

void Graphic::UnregisterDirtyVerticesCallback(int id) {
    std::erase_if(m_DirtyCallbacks, [id](const auto& callback) { return callback.first == id; });
}

void Graphic::Rebuild() {
    if (m_Dirty) {
        // Cleared before generating, so a mark set during generation survives for the next pass.
        // If generation throws, the old mesh stays and the graphic is no longer marked.
        m_Dirty = false;
        Unmark(this);
    }
    Mesh mesh;
    if (m_UseLegacyMeshGeneration) {
        OnFillMeshLegacy(mesh);
    } else {
        VertexHelper vh;
        OnPopulateMesh(vh);
        vh.FillMesh(mesh);
    }
    m_Mesh = std::move(mesh);
}

// Without a rect the box is empty and holds no point, so the default Raycast misses.
UiBox Graphic::ScreenBox() const {
    if (auto* rect = GetComponent<UiRect>()) return rect->ScreenBox();
    return {};
}

bool Graphic::Raycast(Vector2 point) const {
    return ScreenBox().Contains(point);
}

void Graphic::OnEnable() {
    SetVerticesDirty();
}

void Graphic::OnDisable() {}

void Graphic::OnPopulateMesh(VertexHelper& vh) {
    vh.Clear();
    const UiBox box = ScreenBox();
    AddQuad(vh, 0, 0, box.width, box.height, 0);
}

void Graphic::OnFillMeshLegacy(Mesh& mesh) {
    VertexHelper vh;
    // The qualified call bypasses overrides: a subclass that leaves the legacy switch on gets the
    // plain quad, whatever its own OnPopulateMesh does.
    Graphic::OnPopulateMesh(vh);
    vh.FillMesh(mesh);
}

void RebuildMarkedGraphics() {
    // Iterates over a copy because Rebuild erases from the list itself.
    const std::vector<Graphic*> marked = Marked();
    for (Graphic* graphic : marked) {
        // A rebuild before may have destroyed or rebuilt this one.
        if (std::find(Marked().begin(), Marked().end(), graphic) == Marked().end()) continue;
        // A skipped graphic keeps its mark and is rebuilt in the first pass that finds it active.
        if (!graphic->IsActiveAndEnabled()) continue;
        try {
            graphic->Rebuild();
        } catch (const std::exception& error) {
            Debug::LogError(graphic->TypeName() + ": geometry generation failed: " + error.what());
        }
    }
}

// Greedy wrapping in one pass. With font size 10 and width 20, "ab cd" advances 5 per character:
// "c" ends exactly at 20 and fits, "d" would reach 25, so a second line starts at index 3, after
// the space.
std::vector<UILineInfo> LayoutText(std::string_view text, float fontSize, float width) {
    const std::u32string cps = CodePoints(text);
    // An unusable font size counts as 0, so nothing advances and lines have no height.
    const float lineHeight = std::isfinite(fontSize) && fontSize > 0 ? fontSize : 0;
    const bool wraps = std::isfinite(width) && width > 0;
    std::vector<UILineInfo> lines;
    const auto startLine = [&](size_t index) {
        lines.push_back(
            {static_cast<int32_t>(index), static_cast<float>(lines.size()) * lineHeight, lineHeight});
    };
    startLine(0);
    size_t lineStart = 0;
    size_t lastBreak = 0;  // latest index a new line may start at; 0: none in this line
    float x = 0;
    for (size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        // The line feed belongs to the line it ends. One at the end of the text opens a last,
        // empty line whose start index equals the number of code points.
        if (c == U'\n') {
            startLine(i + 1);
            lineStart = i + 1;
            lastBreak = 0;
            x = 0;
            continue;
        }
        if (i > lineStart && (cps[i - 1] == U' ' || (IsWideCharacter(cps[i - 1]) && IsWideCharacter(c))))
            lastBreak = i;
        const float advance = Advance(c, lineHeight);
        // Requiring i > lineStart leaves at least one character on a line, even when the width is
        // smaller than a single glyph.
        if (wraps && i > lineStart && c != U' ' && x + advance > width) {
            const size_t start = lastBreak > lineStart ? lastBreak : i;
            startLine(start);
            lineStart = start;
            lastBreak = 0;
            x = 0;
            // The characters from the break up to i move to the new line, so their advances are
            // counted again there.
            for (size_t k = start; k < i; ++k) x += Advance(cps[k], lineHeight);
        }
        x += advance;
    }
    return lines;
}

Label::Label() {
    // The legacy step would draw a plain quad and never reach this class's OnPopulateMesh, leaving
    // the label without lines.
    useLegacyMeshGeneration(false);
}

void Label::SetText(std::string value) {
    const bool changed = value != text;
    if (changed) text = std::move(value);
    // Passes the member, since `value` may have been moved from by now.
    if (onTextSet) onTextSet(text);
    if (changed) SetVerticesDirty();
}

void Label::SetFontSize(float value) {
    if (value == fontSize) return;
    fontSize = value;
    SetVerticesDirty();
}

// At font size 28, "ab\nabc" measures 28 and 42, so the result is 42; the final max covers the
// last line, which no line feed closes.
float Label::PreferredWidth() const {
    float widest = 0;
    float line = 0;
    for (size_t pos = 0; pos < text.size();) {
        const char32_t c = Utf8::Decode(text, pos);
        if (c == U'\n') {
            widest = std::max(widest, line);
            line = 0;
            continue;
        }
        line += Advance(c, fontSize);
    }
    return std::max(widest, line);
}

float Label::PreferredHeight() const {
    // Counting bytes is enough, as a line feed byte never occurs inside a longer UTF-8 sequence.
    // Empty text still counts as one line.
    return fontSize * static_cast<float>(1 + std::count(text.begin(), text.end(), '\n'));
}

void Label::OnPopulateMesh(VertexHelper& vh) {
    vh.Clear();
    const UiRect* rect = GetComponent<UiRect>();
    // The line start indices refer to this copy, so they stay valid when the text changes before
    // the next rebuild.
    m_LaidOut = text;
    m_Lines = LayoutText(m_LaidOut, fontSize, rect ? rect->size.x : 0);
    const std::u32string cps = CodePoints(m_LaidOut);
    for (size_t line = 0; line < m_Lines.size(); ++line) {
        const size_t end =
            line + 1 < m_Lines.size() ? static_cast<size_t>(m_Lines[line + 1].startCharIdx) : cps.size();
        float x = 0;
        for (size_t i = static_cast<size_t>(m_Lines[line].startCharIdx); i < end; ++i) {
            const char32_t c = cps[i];
            const float advance = Advance(c, fontSize);
            // Control characters, spaces, delete and the no-break space get no quad, but x still
            // moves on by their advance.
            if (c > U' ' && c != 0x7F && c != 0xA0)
                AddQuad(vh, x, m_Lines[line].topY, advance, m_Lines[line].height, c);
            x += advance;
        }
    }
}

void Slider::SetValue(float value) {
    // NaN is tested first because std::clamp would pass it through; infinities end at 0 or 1.
    m_Value = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

void Image::SetNativeSize() {
    RectOf(Owner()).SetSize(nativeSize);
}

Vector2 Image::Size() {
    return RectOf(Owner()).Size();
}

void Image::SetSize(Vector2 value) {
    RectOf(Owner()).SetSize(value);
}

int ClickEvent::AddListener(std::function<void()> handler) {
    const int id = m_NextId++;
    if (handler) m_Handlers.emplace_back(id, std::move(handler));
    return id;
}

void ClickEvent::RemoveListener(int id) {
    std::erase_if(m_Handlers, [id](const auto& handler) { return handler.first == id; });
}

void ClickEvent::Invoke() const {
    // A handler removed during the run is still called this time, and one added waits for the next
    // Invoke.
    const auto snapshot = m_Handlers;
    for (const auto& [id, handler] : snapshot) handler();
}

// True means the click was accepted, even with no handlers. Zero scale is not checked here; rays
// and key selection do that.
bool Button::Click() {
    if (!interactable || !IsActiveAndEnabled()) return false;
    m_OnClick.Invoke();
    return true;
}

// Width and height are maximised separately, not summed: labels of 100 by 28 and 60 by 56 with
// padding (20, 10) give 140 by 76. With no active label just the doubled padding remains.
void FitToContent::Fit() {
    float width = 0;
    float height = 0;
    SceneObject& owner = Owner();
    for (size_t i = 0; i < owner.ChildCount(); ++i) {
        SceneObject* child = owner.Child(i);
        if (!child->ActiveSelf()) continue;
        if (auto* label = child->GetComponent<Label>()) {
            width = std::max(width, label->PreferredWidth());
            height = std::max(height, label->PreferredHeight());
        }
    }
    RectOf(owner).SetSize({width + 2 * padding.x, height + 2 * padding.y});
}

namespace Layout {
namespace {
void Rebuild(SceneObject& object) {
    // Inactive children are visited too. A size changed by a fit marks the graphics, whose meshes
    // follow in the render phase.
    for (size_t i = 0; i < object.ChildCount(); ++i) Rebuild(*object.Child(i));
    if (auto* fit = object.GetComponent<FitToContent>()) fit->Fit();
}
}  // namespace

void RebuildNow(UiRect& rect) {
    Rebuild(rect.Owner());
}
}  // namespace Layout

namespace Rays {
namespace {
// Inactive and hidden graphics are included; callers filter them.
void Collect(SceneObject& object, std::vector<Graphic*>& out) {
    for (const auto& component : object.Components()) {
        if (auto* graphic = dynamic_cast<Graphic*>(component.get())) out.push_back(graphic);
    }
    for (size_t i = 0; i < object.ChildCount(); ++i) Collect(*object.Child(i), out);
}
}  // namespace

std::vector<Graphic*> GraphicsInDrawOrder() {
    std::vector<Graphic*> graphics;
    Runtime* runtime = Runtime::Current();
    if (!runtime) return graphics;
    for (Scene* scene : runtime->LoadedScenes()) {
        for (size_t i = 0; i < scene->RootCount(); ++i) Collect(*scene->Root(i), graphics);
    }
    return graphics;
}

Graphic* Topmost(Vector2 point) {
    const std::vector<Graphic*> graphics = GraphicsInDrawOrder();
    for (auto it = graphics.rbegin(); it != graphics.rend(); ++it) {
        Graphic* graphic = *it;
        if (graphic->raycastTarget && graphic->IsActiveAndEnabled() && IsShown(graphic->Owner()) &&
            graphic->Raycast(point))
            return graphic;
    }
    return nullptr;
}

// The search stops at the first handler even if that is a button refusing the click, so an
// ancestor does not get the tap instead. Returning at once also avoids walking a component list
// the handler may have changed.
Graphic* Tap(Vector2 point) {
    Graphic* hit = Topmost(point);
    if (!hit) return nullptr;
    for (SceneObject* object = &hit->Owner(); object; object = object->Parent()) {
        for (const auto& component : object->Components()) {
            if (auto* handler = dynamic_cast<TapHandler*>(component.get())) {
                handler->OnTap();
                return hit;
            }
        }
    }
    return hit;
}
}  // namespace Rays

void RegisterUiComponents() {
    RegisterComponent<UiRect>("UiRect").Field("size", &UiRect::size).Field("position", &UiRect::position);
    // raycastTarget is inherited, so its member pointer has the type of Graphic; the cast makes it
    // one of the registered class.
    RegisterComponent<Label>("Label")
        .Field("text", &Label::text)
        .Field("fontSize", &Label::fontSize)
        .Field("raycastTarget", static_cast<bool Label::*>(&Label::raycastTarget));
    RegisterComponent<Slider>("Slider");
    RegisterComponent<Image>("Image")
        .Field("nativeSize", &Image::nativeSize)
        .Field("raycastTarget", static_cast<bool Image::*>(&Image::raycastTarget));
    RegisterComponent<Button>("Button").Field("interactable", &Button::interactable);
    RegisterComponent<FitToContent>("FitToContent").Field("padding", &FitToContent::padding);
}

}  // namespace Engine

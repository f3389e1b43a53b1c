/*
 * Runs an immediate-mode GUI in which the same hooks are called several times a frame, first to
 * collect sizes and then to handle a key or record drawing. RunFrame drives the passes; RunPass
 * opens an area for the screen, and each window opens another. In a layout pass controls append
 * entries, and closing the area turns them into rectangles, which the following pass takes back in
 * call order. Hooks must therefore make the same layout calls in both passes. Focus, text-editing
 * states and layouts live in one State shared by the free functions and outlast a frame.
 */
#include "platform/gui/Gui.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/Utf8.h"
#include "platform/engine/EngineLog.h"

namespace Engine {

namespace {

constexpr float kTitleHeight = GUI::LineHeight;
constexpr float kFrameWidth = GUI::CharWidth;
constexpr float kBottomHeight = GUI::LineHeight;
constexpr float kScrollbarWidth = GUI::CharWidth;
// Layouts are looked up by area id, so a window must not use this value, which belongs to the area
// around the windows.
constexpr int32_t kRootArea = INT32_MIN;
// Marks an entry without a nested group, and also stands on the stack of open groups for a scroll
// view that the layout pass did not record.
constexpr int kNoGroup = -1;

// One control's slot in a group: what it asked for in the layout pass and
// the rectangle it got (relative to the content origin in a scroll view).
struct Entry {
    float height = 0;
    bool expand = false;
    int child = kNoGroup;
    Rect rect;
};

struct Group {
    bool scroll = false;
    std::vector<Entry> entries;
    size_t next = 0;
    // Scroll views: content height of the last layout, and per pass the
    // viewport on screen and the offset in use.
    float contentHeight = 0;
    Rect viewport;
    float offset = 0;
};

struct Layout {
    std::vector<Group> groups;
};

// A window, or the screen around every window.
struct Area {
    int32_t id;
    Rect content;
    // Points into State::layouts; an unordered_map keeps its elements in place on rehash, so
    // opening more areas does not move it.
    Layout* layout;
    std::vector<int> groups;  // open groups, innermost last
    int32_t controls = 0;
};

struct EditorState {
    TextEditor editor;
    uint64_t seen = 0;
};

Rect Intersect(const Rect& a, const Rect& b) {
    const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// With content 300 high in a view of 200 the end is 100, so an offset of 150 becomes 100; content
// shorter than the view gives 0.
float ClampOffset(float offset, float content, float view) {
    const float end = std::max(0.0f, content - view);
    if (!(offset > 0)) return 0;  // also NaN
    return std::min(offset, end);
}

int32_t CodePoints(std::string_view text) {
    return static_cast<int32_t>(Engine::Utf8::Length(text));
}

// Counts by decoding from the start, so the cut falls between characters; an index past the end
// gives the text's size.
size_t ByteOffset(std::string_view text, int32_t index) {
    size_t pos = 0;
    for (int32_t i = 0; i < index && pos < text.size(); ++i) Engine::Utf8::Decode(text, pos);
    return pos;
}

bool IsPrintable(char32_t c) {
    return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && !(c >= 0xD800 && c < 0xE000) &&
           c <= 0x10FFFF;
}

void ClampEditor(TextEditor& editor) {
    const int32_t length = CodePoints(editor.text);
    editor.cursorIndex = std::clamp(editor.cursorIndex, 0, length);
    editor.selectIndex = std::clamp(editor.selectIndex, 0, length);
}

// Applies one key to a focused field; true when the field consumed it.
bool Edit(TextEditor& editor, const Event& event, int32_t maxLength) {
    const int32_t length = CodePoints(editor.text);
    // The selection is the half-open range lo to hi, whichever end the cursor is on; lo equals hi
    // when nothing is selected.
    const int32_t lo = std::min(editor.cursorIndex, editor.selectIndex);
    const int32_t hi = std::max(editor.cursorIndex, editor.selectIndex);
    const auto place = [&](int32_t at) { editor.cursorIndex = editor.selectIndex = at; };
    const auto replace = [&](int32_t from, int32_t to, std::string_view with) {
        const size_t begin = ByteOffset(editor.text, from);
        editor.text.replace(begin, ByteOffset(editor.text, to) - begin, with);
        place(from + CodePoints(with));
    };
    switch (event.keyCode) {
        case KeyCode::Backspace:
            if (lo < hi)
                replace(lo, hi, "");
            else if (lo > 0)
                replace(lo - 1, lo, "");
            return true;
        case KeyCode::Delete:
            if (lo < hi)
                replace(lo, hi, "");
            else if (lo < length)
                replace(lo, lo + 1, "");
            return true;
        case KeyCode::LeftArrow:
            place(lo < hi ? lo : std::max(0, lo - 1));
            return true;
        case KeyCode::RightArrow:
            place(lo < hi ? hi : std::min(length, hi + 1));
            return true;
        case KeyCode::Home:
            place(0);
            return true;
        case KeyCode::End:
            place(length);
            return true;
        case KeyCode::Return:
        case KeyCode::KeypadEnter:
        case KeyCode::Tab:
        case KeyCode::Escape:
        case KeyCode::UpArrow:
        case KeyCode::DownArrow:
            // Left unconsumed, so hooks still see a KeyDown for these and can act on it.
            return false;
        default:
            break;
    }
    const auto commandKeys = EventModifiers::Control | EventModifiers::Alt | EventModifiers::Command;
    if (!IsPrintable(event.character) || Any(event.modifiers & commandKeys)) return false;
    // Checks the length after the selection is replaced: at a limit of 5 with 5 characters, typing
    // over 2 gives 4 and goes in, while typing with none selected gives 6 and is swallowed without
    // effect. A negative limit means none, and text already too long is not cut.
    if (maxLength >= 0 && length - (hi - lo) + 1 > maxLength) return true;
    std::string typed;
    Engine::Utf8::Append(typed, event.character);
    replace(lo, hi, typed);
    return true;
}

}  // namespace

struct GuiSystem::State {
    Event current;
    bool inPass = false;
    uint64_t frame = 0;
    Rect screen;
    std::string focus;  // key of the focused control, empty for none
    std::string nextName;
    std::unordered_map<std::string, EditorState> editors;
    std::unordered_map<int32_t, Layout> layouts;
    std::vector<Area> areas;
    // Filled by the repaint pass and swapped into drawList at the end of RunFrame, so hooks
    // reading LastDrawList meanwhile get the previous frame's.
    DrawList recording;
    DrawList drawList;

    bool LayoutPass() const { return current.type == EventType::Layout; }
    bool RepaintPass() const { return current.type == EventType::Repaint; }

    // The layout pass starts the area's groups afresh, while other passes keep them and only
    // rewind, so the ids of areas opened in one pass must differ.
    void BeginArea(int32_t id, const Rect& content) {
        Layout& layout = layouts[id];
        if (LayoutPass()) {
            layout.groups.assign(1, Group{});
        } else {
            // A window first opened in a key or repaint pass has no layout yet, and TopGroup needs
            // group 0 to exist.
            if (layout.groups.empty()) layout.groups.emplace_back();
            for (Group& group : layout.groups) group.next = 0;
        }
        areas.push_back({id, content, &layout, {0}, 0});
    }

    void EndArea() {
        Area& area = areas.back();
        while (area.groups.size() > 1) EndGroup();
        if (LayoutPass()) Resolve(*area.layout, 0, area.content);
        areas.pop_back();
    }

    // Gives every entry of a group its rectangle: fixed entries their
    // height, expanding ones a share of what is left; a scroll view stacks
    // its entries from its content origin.
    void Resolve(Layout& layout, int index, const Rect& rect) {
        Group& group = layout.groups[index];
        if (group.scroll) {
            group.viewport = {rect.x, rect.y, std::max(0.0f, rect.width - kScrollbarWidth), rect.height};
            float y = 0;
            for (Entry& entry : group.entries) {
                entry.rect = {0, y, group.viewport.width, entry.height};
                y += entry.height;
            }
            group.contentHeight = y;
        } else {
            float fixed = 0;
            int expanding = 0;
            for (const Entry& entry : group.entries) {
                if (entry.expand)
                    ++expanding;
                else
                    fixed += entry.height;
            }
            // In an area 200 high with two labels of 20, one scroll view gets 160; when the fixed
            // heights exceed the area the share is 0.
            const float share =
                expanding ? std::max(0.0f, (rect.height - fixed) / static_cast<float>(expanding)) : 0;
            float y = rect.y;
            for (Entry& entry : group.entries) {
                const float height = entry.expand ? share : entry.height;
                entry.rect = {rect.x, y, rect.width, height};
                y += height;
            }
        }
        for (size_t i = 0; i < layout.groups[index].entries.size(); ++i) {
            const Entry entry = layout.groups[index].entries[i];
            if (entry.child != kNoGroup) Resolve(layout, entry.child, entry.rect);
        }
    }

    // Null inside a scroll view the layout pass did not record; its controls then get empty
    // rectangles instead of taking the enclosing group's entries.
    Group* TopGroup() {
        Area& area = areas.back();
        const int index = area.groups.back();
        return index == kNoGroup ? nullptr : &area.layout->groups[index];
    }

    // The next control's slot: recorded in the layout pass, taken in order
    // afterwards. A control the layout pass did not see gets an empty rect.
    const Entry* NextEntry(float height, bool expand, int child) {
        Group* group = TopGroup();
        if (group == nullptr) return nullptr;
        if (LayoutPass()) {
            group->entries.push_back({height, expand, child, {}});
            return nullptr;
        }
        if (group->next >= group->entries.size()) return nullptr;
        return &group->entries[group->next++];
    }

    // An entry at 40 in a viewport starting at 100 and scrolled by 30 lands at 100 + 40 - 30 =
    // 110.
    Rect ScreenRect(const Entry* entry) {
        if (entry == nullptr) return {};
        Rect rect = entry->rect;
        if (const Group* group = TopGroup(); group != nullptr && group->scroll) {
            rect.x += group->viewport.x;
            rect.y += group->viewport.y - group->offset;
        }
        return rect;
    }

    Rect Clip() {
        const Area& area = areas.back();
        Rect clip = area.content;
        for (int index : area.groups) {
            if (index == kNoGroup) continue;
            const Group& group = area.layout->groups[index];
            if (group.scroll) clip = Intersect(clip, group.viewport);
        }
        return clip;
    }

    Vector2 BeginScroll(Vector2 position) {
        Area& area = areas.back();
        Layout& layout = *area.layout;
        if (LayoutPass()) {
            // The index is taken before the group is added, and NextEntry looks its group up
            // afresh, because emplace_back may move the vector's elements.
            const int child = static_cast<int>(layout.groups.size());
            layout.groups.emplace_back().scroll = true;
            NextEntry(0, true, child);
            area.groups.push_back(child);
            // The content is not known yet: only the pass after limits the
            // offset, so a position set for new content survives.
            return {0, position.y > 0 ? position.y : 0};
        }
        const Entry* entry = NextEntry(0, true, kNoGroup);
        if (entry == nullptr || entry->child == kNoGroup) {
            // The placeholder keeps the matching EndScrollView from closing an outer group.
            area.groups.push_back(kNoGroup);
            return {0, 0};
        }
        // Must run before the child is pushed: ScreenRect shifts by the innermost open group,
        // which here has to be the enclosing one.
        const Rect rect = ScreenRect(entry);
        Group& group = layout.groups[entry->child];
        group.viewport = {rect.x, rect.y, std::max(0.0f, rect.width - kScrollbarWidth), rect.height};
        group.offset = ClampOffset(position.y, group.contentHeight, group.viewport.height);
        group.next = 0;
        area.groups.push_back(entry->child);
        return {0, group.offset};
    }

    void EndGroup() {
        Area& area = areas.back();
        if (area.groups.size() <= 1) return;  // an end without a begin
        const Group* group = TopGroup();
        // Popped before Clip() runs, because the bar lies just right of the viewport and the
        // view's own clip would hide it. The group itself stays in the layout, so the pointer
        // remains valid.
        area.groups.pop_back();
        if (group != nullptr && RepaintPass()) {
            const Rect& view = group->viewport;
            DrawCommand& bar = Record(DrawKind::VerticalScrollbar,
                                      {view.x + view.width, view.y, kScrollbarWidth, view.height}, Clip());
            bar.scrollOffset = group->offset;
            bar.contentHeight = group->contentHeight;
        }
    }

    DrawCommand& Record(DrawKind kind, const Rect& rect, const Rect& clip, std::string_view text = {}) {
        DrawCommand& command = recording.emplace_back();
        command.kind = kind;
        command.rect = rect;
        command.clip = clip;
        command.text = text;
        return command;
    }

    std::string NextControlKey() {
        Area& area = areas.back();
        // Counted for named fields too, so naming one does not renumber those after it. The third
        // field of window 7, if unnamed, gets "7:2", and the '#' keeps a name from matching such a
        // key.
        const int32_t index = area.controls++;
        if (!nextName.empty()) return "#" + std::exchange(nextName, std::string());
        return std::to_string(area.id) + ":" + std::to_string(index);
    }

    std::string TextField(const Rect& rect, std::string_view text, int32_t maxLength) {
        const std::string key = NextControlKey();
        DrawCommand command;
        command.kind = DrawKind::TextField;
        command.rect = rect;
        command.clip = Clip();
        if (!focus.empty() && key == focus) {
            EditorState& state = editors[key];
            state.seen = frame;
            TextEditor& editor = state.editor;
            // The caller's text wins over the stored copy; the cursor stays where it was and is
            // then limited to the new length.
            if (editor.text != text) editor.text = text;
            ClampEditor(editor);
            // Edits happen only in a key pass, and Use() turns the event into Used, so a field
            // drawn later does not apply the same key.
            if (current.type == EventType::KeyDown && Edit(editor, current, maxLength)) current.Use();
            command.text = editor.text;
            command.cursor = editor.cursorIndex;
            command.selectIndex = editor.selectIndex;
        } else {
            command.text = text;
        }
        std::string result = command.text;
        if (RepaintPass()) recording.push_back(std::move(command));
        return result;
    }

    void Unwind(size_t areaDepth, size_t groupDepth) {
        while (areas.size() > areaDepth) EndArea();
        if (!areas.empty()) {
            while (areas.back().groups.size() > std::max<size_t>(groupDepth, 1)) EndGroup();
        }
        // A name that no control consumed must not stick to the first field of the next hook.
        nextName.clear();
    }

    void RunPass(const Event& event, const std::function<void()>& drawAll, GuiSystem& system) {
        current = event;
        inPass = true;
        BeginArea(kRootArea, screen);
        system.Invoke(drawAll);
        // Closing the root area reads the event type to decide whether to resolve, so the event is
        // reset only afterwards.
        Unwind(0, 0);
        inPass = false;
        current = Event{};
    }
};

GuiSystem::GuiSystem() : m_State(std::make_unique<State>()) {}
GuiSystem::~GuiSystem() = default;

GuiSystem& GuiSystem::Instance() {
    static GuiSystem system;
    return system;
}

void GuiSystem::RunFrame(Vector2 screen, std::span<const Event> events,
                         const std::function<void()>& drawAll) {
    State& s = *m_State;
    if (s.inPass) return;  // a hook cannot run a frame inside a frame
    ++s.frame;
    s.screen = {0, 0, std::max(0.0f, screen.x), std::max(0.0f, screen.y)};
    s.recording.clear();
    // A layout pass before every other pass, so each one sees the layout of
    // what the passes before it changed.
    for (const Event& event : events) {
        // Two key events make six passes: layout and key for each, then layout and repaint. Other
        // events get no pass here.
        if (event.type != EventType::KeyDown) continue;
        s.RunPass({EventType::Layout}, drawAll, *this);
        s.RunPass(event, drawAll, *this);
    }
    s.RunPass({EventType::Layout}, drawAll, *this);
    s.RunPass({EventType::Repaint}, drawAll, *this);
    s.drawList.swap(s.recording);
    // The focused field keeps its cursor even when it was not drawn this frame.
    std::erase_if(s.editors,
                  [&](const auto& item) { return item.second.seen != s.frame && item.first != s.focus; });
}

void GuiSystem::Invoke(const std::function<void()>& hook) noexcept {
    State& s = *m_State;
    if (!hook) return;
    // Depths are noted so that a hook nested in drawAll closes what it left open and leaves the
    // areas around it alone.
    const bool inPass = s.inPass && !s.areas.empty();
    const size_t areaDepth = inPass ? s.areas.size() : 0;
    const size_t groupDepth = inPass ? s.areas.back().groups.size() : 0;
    try {
        hook();
    } catch (const std::exception& error) {
        Debug::LogError(std::string("Exception in a GUI pass: ") + error.what());
    } catch (...) {
        Debug::LogError("Exception in a GUI pass: unknown exception");
    }
    if (inPass) s.Unwind(areaDepth, groupDepth);
}

const DrawList& GuiSystem::LastDrawList() const {
    return m_State->drawList;
}
bool GuiSystem::InPass() const {
    return m_State->inPass;
}

void GuiSystem::Reset() {
    State& s = *m_State;
    // Open areas point into the layouts cleared below.
    if (s.inPass) return;
    s.focus.clear();
    s.nextName.clear();
    s.editors.clear();
    s.layouts.clear();
    s.drawList.clear();
}

GuiSystem::State& GuiSystem::state() {
    return *Instance().m_State;
}

Event& Event::current() {
    static Event outside;
    GuiSystem::State& s = GuiSystem::state();
    if (s.inPass) return s.current;
    outside = Event{};
    return outside;
}

namespace GUI {

void SetNextControlName(std::string_view name) {
    GuiSystem::state().nextName = name;
}

void FocusControl(std::string_view name) {
    GuiSystem::state().focus = name.empty() ? std::string() : "#" + std::string(name);
}

std::string GetNameOfFocusedControl() {
    const std::string& focus = GuiSystem::state().focus;
    return focus.starts_with('#') ? focus.substr(1) : std::string();
}

TextEditor* KeyboardTextEditor() {
    GuiSystem::State& s = GuiSystem::state();
    if (s.focus.empty()) return nullptr;
    // Creates the state if the field has not been drawn yet, so a cursor can be set in advance;
    // the pointer lasts until RunFrame or Reset drops the state.
    EditorState& state = s.editors[s.focus];
    state.seen = s.frame;
    return &state.editor;
}

std::string TextField(const Rect& position, std::string_view text, int32_t maxLength) {
    GuiSystem::State& s = GuiSystem::state();
    if (!s.inPass) return std::string(text);
    // A negative limit becomes 0 here, so nothing can be typed, whereas GUILayout::TextField
    // passes it on as no limit.
    return s.TextField(position, text, std::max(0, maxLength));
}

}  // namespace GUI

namespace GUILayout {

Rect Window(int32_t id, const Rect& clientRect, const WindowFunction& func, std::string_view title) {
    GuiSystem::State& s = GuiSystem::state();
    if (!s.inPass) return clientRect;
    if (s.RepaintPass()) {
        s.Record(DrawKind::Window, clientRect, s.screen, title);
    }
    // A client rectangle of 400 by 300 leaves 380 by 260: 10 at each side, 20 for the title and 20
    // below.
    const Rect content{clientRect.x + kFrameWidth, clientRect.y + kTitleHeight,
                       std::max(0.0f, clientRect.width - 2 * kFrameWidth),
                       std::max(0.0f, clientRect.height - kTitleHeight - kBottomHeight)};
    s.BeginArea(id, content);
    if (func) func(id);  // an exception leaves the area open; Invoke closes it
    s.EndArea();
    return clientRect;
}

// No offset is carried over between passes, so the caller stores the returned one and passes it in
// again.
Vector2 BeginScrollView(Vector2 scrollPosition, bool, bool) {
    GuiSystem::State& s = GuiSystem::state();
    if (!s.inPass) return {};
    return s.BeginScroll(scrollPosition);
}

void EndScrollView() {
    GuiSystem::State& s = GuiSystem::state();
    if (s.inPass) s.EndGroup();
}

void Label(std::string_view text) {
    GuiSystem::State& s = GuiSystem::state();
    if (!s.inPass) return;
    const auto lines = static_cast<float>(std::count(text.begin(), text.end(), '\n') + 1);
    // Taken in every pass, not just repaint, or later controls would get the wrong entry. A text
    // with one line break counts two lines, 40 high, and empty text counts one.
    const Entry* entry = s.NextEntry(lines * GUI::LineHeight, false, kNoGroup);
    if (s.RepaintPass()) {
        s.Record(DrawKind::Label, s.ScreenRect(entry), s.Clip(), text);
    }
}

std::string TextField(std::string_view text, int32_t maxLength) {
    GuiSystem::State& s = GuiSystem::state();
    if (!s.inPass) return std::string(text);
    const Entry* entry = s.NextEntry(GUI::LineHeight, false, kNoGroup);
    return s.TextField(s.ScreenRect(entry), text, maxLength);
}

std::string TextField(std::string_view text) {
    return TextField(text, -1);
}

}  // namespace GUILayout

}  // namespace Engine

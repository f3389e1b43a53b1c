/*
 * Drives the immediate-mode GUI one frame at a time and checks both the values its controls return
 * and the commands they draw. A frame runs the same hook in several passes, a layout pass before
 * each key and another before the final repaint, so hooks write control results back into captured
 * variables that the next pass reads. Focus, the text editor and the last draw list live in one
 * GuiSystem singleton, which has to be reset before each independent case. Drawing is checked
 * after the frame through the recorded commands.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/engine/EngineLog.h"
#include "platform/gui/Gui.h"
#include "tests/support/LogCapture.h"

using namespace Engine;

namespace {

constexpr Vector2 kScreen{800, 480};

// Gives each test a freshly reset GuiSystem. Without that, the focus and cursor of one test would
// leak into the next through the singleton.
class GuiTest : public ::testing::Test {
protected:
    void SetUp() override { GuiSystem::Instance().Reset(); }

    // One frame whose only GUI hook is `hook`.
    void Frame(std::vector<Event> events, const std::function<void()>& hook) {
        GuiSystem& gui = GuiSystem::Instance();
        // RunFrame calls the inner function once per pass, and Invoke shields the frame from
        // exceptions thrown by the hook. Code in a hook therefore runs several times per frame:
        // with no events twice, with one event four times.
        gui.RunFrame(kScreen, events, [&] { gui.Invoke(hook); });
    }

    // Returns copies in drawing order, so the result stays valid when a later frame replaces the
    // draw list.
    std::vector<DrawCommand> Drawn(DrawKind kind) {
        std::vector<DrawCommand> found;
        for (const DrawCommand& command : GuiSystem::Instance().LastDrawList()) {
            if (command.kind == kind) found.push_back(command);
        }
        return found;
    }
};

}  // namespace

TEST(GuiEvent, ComparesWithKeyDescriptions) {
    struct Case {
        const char* description;
        Event event;
        bool matches;
    };
    // Return and keypad Enter are distinct keys. The backquote matches both as a typed character
    // and as a key, and Caps Lock is ignored while Shift, Control and Alt prevent a match. Letter
    // case counts for typed characters. An unknown description does not equal even a key event
    // with KeyCode::None, so a misspelt name cannot match by accident.
    const Case cases[] = {
        {"return", Event::Key(KeyCode::Return), true},
        {"[enter]", Event::Key(KeyCode::KeypadEnter), true},
        {"[enter]", Event::Key(KeyCode::Return), false},
        {"escape", Event::Key(KeyCode::Escape), true},
        {"`", Event::Typed('`'), true},
        {"`", Event::Key(KeyCode::BackQuote, EventModifiers::CapsLock), true},
        {"`", Event::Key(KeyCode::BackQuote, EventModifiers::Shift), false},
        {"tab", Event::Key(KeyCode::Tab, EventModifiers::Control), false},
        {"tab", Event::Key(KeyCode::Tab, EventModifiers::Alt), false},
        {"up", Event::Key(KeyCode::UpArrow), true},
        {"down", Event::Key(KeyCode::UpArrow), false},
        {"a", Event::Typed('a'), true},
        {"a", Event::Typed('A'), false},
        {"no such key", Event::Key(KeyCode::None), false},
        {"", Event::Typed(U'é'), false},
        {"return", Event{EventType::Layout}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Event::KeyboardEvent(c.description) == c.event, c.matches) << '"' << c.description << '"';
    }
    // Events that are not keys can also be compared; two of the same type are equal.
    EXPECT_EQ(Event{EventType::Repaint}, Event{EventType::Repaint});
}

TEST_F(GuiTest, RunsOnePassPerKeyAndARepaintPassEachAfterALayoutPass) {
    std::vector<EventType> seen;
    Frame({Event::Typed('a'), Event::Key(KeyCode::Return)}, [&] { seen.push_back(Event::current().type); });
    // Two key events give three pairs of passes: one pair per key and one for the repaint, six
    // calls in all.
    EXPECT_EQ(seen, (std::vector{EventType::Layout, EventType::KeyDown, EventType::Layout, EventType::KeyDown,
                                 EventType::Layout, EventType::Repaint}));
    EXPECT_EQ(Event::current().type, EventType::Ignore);  // outside a pass
}

TEST_F(GuiTest, FocusedTextFieldEditsAtTheCursor) {
    struct Case {
        std::string start;
        int32_t cursor;
        std::vector<Event> keys;
        int32_t maxLength;  // -1: none
        std::string text;
        int32_t cursorAfter;
    };
    const auto key = [](KeyCode k) { return Event::Key(k); };
    const auto typed = [](char32_t c) { return Event::Typed(c); };
    // The cursor counts characters, not bytes: in "añb" position 2 lies after ñ, Backspace leaves
    // "ab" with the cursor at 1, and the typed character brings it back to 2. Backspace at the
    // start and Delete at the end do nothing. With a limit of 3, "ab" accepts 'c' and refuses 'd';
    // a limit of 0 accepts nothing.
    const Case cases[] = {
        {"ac", 1, {typed('b')}, -1, "abc", 2},
        {"abc", 0, {key(KeyCode::Backspace)}, -1, "abc", 0},
        {"abc", 3, {key(KeyCode::Delete)}, -1, "abc", 3},
        {"abc", 2, {key(KeyCode::Backspace), key(KeyCode::Delete)}, -1, "a", 1},
        {"abc", 1, {key(KeyCode::End), typed('!'), key(KeyCode::Home), typed('>')}, -1, ">abc!", 1},
        {"abc",
         1,
         {key(KeyCode::LeftArrow), key(KeyCode::LeftArrow), key(KeyCode::RightArrow)},
         -1,
         "abc",
         1},
        {"añb", 2, {key(KeyCode::Backspace), typed(U'語')}, -1, "a語b", 2},
        {"ab",
         2,
         {key(KeyCode::Tab), key(KeyCode::Return), key(KeyCode::Escape), key(KeyCode::UpArrow)},
         -1,
         "ab",
         2},
        {"ab", 2, {Event::Key(KeyCode::BackQuote, EventModifiers::Control)}, -1, "ab", 2},
        {"", 0, {typed('x')}, 0, "", 0},
        {"ab", 2, {typed('c'), typed('d')}, 3, "abc", 3},
    };
    for (const Case& c : cases) {
        // SetUp runs once per test, not per table row, so each case resets the system itself.
        GuiSystem::Instance().Reset();
        // Focus is given by name before the field exists, and the field claims that name when
        // drawn. Setting both indices to the same position means that nothing is selected.
        GUI::FocusControl("f");
        GUI::KeyboardTextEditor()->cursorIndex = GUI::KeyboardTextEditor()->selectIndex = c.cursor;
        std::string text = c.start;
        const auto draw = [&] {
            // The name applies to the next control only, so it is set again in each pass, directly
            // before the field.
            GUI::SetNextControlName("f");
            text = c.maxLength < 0 ? GUILayout::TextField(text)
                                   : GUI::TextField({0, 0, 100, 20}, text, c.maxLength);
        };
        Frame(c.keys, draw);
        EXPECT_EQ(text, c.text) << c.start;
        EXPECT_EQ(GUI::KeyboardTextEditor()->cursorIndex, c.cursorAfter) << c.start;
        EXPECT_EQ(GUI::GetNameOfFocusedControl(), "f") << "keys never move the focus";
    }
}

TEST_F(GuiTest, TypingReplacesTheSelectionAndUnfocusedFieldsIgnoreKeys) {
    std::string focused = "hello", other = "keep";
    GUI::FocusControl("f");
    // Indices 1 and 4 enclose "ell" in "hello", so typing 'E' leaves "hEo". The cursor may lie on
    // either side of the selection's other end.
    GUI::KeyboardTextEditor()->selectIndex = 1;
    GUI::KeyboardTextEditor()->cursorIndex = 4;
    Frame({Event::Typed('E')}, [&] {
        // The unfocused field is drawn first and so meets the key first. It must leave it for the
        // focused field.
        other = GUILayout::TextField(other);
        GUI::SetNextControlName("f");
        focused = GUILayout::TextField(focused);
    });
    EXPECT_EQ(focused, "hEo");
    EXPECT_EQ(other, "keep");
}

TEST_F(GuiTest, CursorMovedBeforeTheFieldIsDrawnSurvivesTheNewText) {
    std::string text = "he";
    GUI::FocusControl("input");
    // This frame has no events; it binds the editor to the old text "he" before the next frame
    // changes it.
    Frame({}, [&] {
        GUI::SetNextControlName("input");
        text = GUILayout::TextField(text);
    });
    Frame({Event::Key(KeyCode::Tab)}, [&] {
        // The comparison is true only in the key pass, so the completion is applied once and not
        // again during layout or repaint. The new cursor 5 lies beyond the old text of 2
        // characters, so limiting it against that text would lose it.
        if (Event::current() == Event::KeyboardEvent("tab")) {
            text = "help ";
            TextEditor* editor = GUI::KeyboardTextEditor();
            editor->cursorIndex = editor->selectIndex = 5;
        }
        GUI::SetNextControlName("input");
        text = GUILayout::TextField(text);
    });
    EXPECT_EQ(GUI::KeyboardTextEditor()->cursorIndex, 5);
    ASSERT_EQ(Drawn(DrawKind::TextField).size(), 1u);
    EXPECT_EQ(Drawn(DrawKind::TextField)[0].cursor, 5);
}

TEST_F(GuiTest, WindowLaysOutAScrollViewAboveTheFieldAndClampsTheOffset) {
    std::string log;
    for (int i = 0; i < 30; ++i) log += "line " + std::to_string(i) + "\n";  // 31 lines, 620 high
    float offset = 100000;
    const auto window = [&] {
        GUILayout::Window(
            50, {0, 0, 800, 300},
            [&](int32_t) {
                // The returned offset replaces the one passed in, so a correction made in one pass
                // is where the next pass starts. The huge start value ends at 620 - 240 = 380.
                offset = GUILayout::BeginScrollView({0, offset}, false, true).y;
                GUILayout::Label(log);
                GUILayout::EndScrollView();
                GUILayout::TextField("typed");
            },
            "Console");
    };
    Frame({}, window);
    // Content 620, view 300 - title 20 - field 20 - bottom 20 = 240.
    EXPECT_EQ(offset, 380);
    const auto windows = Drawn(DrawKind::Window);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].text, "Console");
    const auto labels = Drawn(DrawKind::Label);
    ASSERT_EQ(labels.size(), 1u);
    // The window is 800 wide with margins of 10, which leaves 780 for the field; the scrollbar
    // takes 10 more, so the label gets 770. The label keeps its full height of 620 and is moved up
    // by the offset, while the clip limits what shows to the 240 of the view. The field follows at
    // 20 + 240 = 260.
    EXPECT_EQ(labels[0].rect, (Rect{10, 20 - 380, 770, 620}));
    EXPECT_EQ(labels[0].clip, (Rect{10, 20, 770, 240}));
    const auto fields = Drawn(DrawKind::TextField);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].rect, (Rect{10, 260, 780, 20}));
    const auto bars = Drawn(DrawKind::VerticalScrollbar);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].contentHeight, 620);

    // A negative offset is clamped at the other end, to the top of the content.
    offset = -5;
    Frame({}, window);
    EXPECT_EQ(offset, 0);
}

TEST_F(GuiTest, ExceptionInAHookIsLoggedAndItsWindowAndScrollViewClosed) {
    LogCapture capture;
    GuiSystem& gui = GuiSystem::Instance();
    int passes = 0;
    const auto failing = [&] {
        GUILayout::Window(
            7, {0, 0, 400, 200},
            [&](int32_t) {
                GUILayout::BeginScrollView({}, false, true);
                // Throws while both the window and the scroll view are open. The layout pass is
                // spared, so the failure comes in the passes that handle the key and draw.
                if (Event::current().type != EventType::Layout) throw std::runtime_error("boom");
            },
            "Failing");
    };
    const auto after = [&] {
        ++passes;
        GUI::TextField({300, 400, 100, 20}, "outside", 10);
    };
    gui.RunFrame(kScreen, std::vector{Event::Typed('x')}, [&] {
        gui.Invoke(failing);
        gui.Invoke(after);
    });
    // One key gives four passes, and the second hook runs in each of them despite the failure
    // before it. Two of the four are layout passes, hence exactly two logged errors.
    EXPECT_EQ(passes, 4);
    EXPECT_EQ(capture.Texts(LogLevel::Error), (std::vector<std::string>(2, "Exception in a GUI pass: boom")));
    const auto fields = Drawn(DrawKind::TextField);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].clip, (Rect{0, 0, 800, 480})) << "drawn on the screen, not inside the failed window";
}

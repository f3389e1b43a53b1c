/*
 * Tests the path from terminal bytes or a key script to GUI events, and from a draw list back to a
 * grid of characters. KeyDecoder and ParseKeyScript produce the events, KeyScriptPlayer spreads
 * them over frames, RenderText turns drawing commands into rows of cells, and the front ends join
 * both directions. Callers alternate ReadEvents and Present, one of each per frame. A cell is 10
 * units wide and 20 high, which explains most coordinates here. The terminal front end is run
 * against a real pseudo-terminal, with the test acting as the other side.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gui/Terminal.h"

using namespace Engine;

namespace {

// Turns events into a comparable string: the key code, then an apostrophe and the character number
// if there is one, then a plus and the modifier bits if any are set. A typed 'a' thus contains
// '97. Comparing strings is stricter than Event's own equality, which ignores Caps Lock, and it
// makes failures readable. Event type and mouse position are left out, so tests that need them
// check them directly.
std::string Describe(const std::vector<Event>& events) {
    std::string out;
    for (const Event& e : events) {
        if (!out.empty()) out += ' ';
        out += std::to_string(static_cast<int>(e.keyCode));
        if (e.character) out += "'" + std::to_string(static_cast<uint32_t>(e.character));
        if (Any(e.modifiers)) out += "+" + std::to_string(static_cast<int>(e.modifiers));
    }
    return out;
}

}  // namespace

TEST(KeyDecoder, TurnsTerminalBytesIntoKeys) {
    struct Case {
        // Each string is the result of one read, so the table can cut a sequence at any byte.
        std::vector<std::string> reads;
        std::vector<Event> keys;
    };
    const auto key = [](KeyCode k, EventModifiers m = EventModifiers::None) { return Event::Key(k, m); };
    // "\r\n" counts as one Return, so "\r\n\n" gives two. An escape byte that ends a read is the
    // Escape key, while an unfinished "\x1b[" waits for the next read, as does half of a UTF-8
    // character. In "\x1b[1;5A" the 5 means Control, and 2 means Shift. Complete but unknown
    // sequences and invalid bytes disappear without eating the 'q' between them, and a parameter
    // of 100 digits yields no key.
    const Case cases[] = {
        {{"a`\r"}, {Event::Typed('a'), Event::Typed('`'), key(KeyCode::Return)}},
        {{"\r\n\n"}, {key(KeyCode::Return), key(KeyCode::Return)}},
        {{"\x1b[A\x1b[B\x1bOC\x1b[D"},
         {key(KeyCode::UpArrow), key(KeyCode::DownArrow), key(KeyCode::RightArrow), key(KeyCode::LeftArrow)}},
        {{"\x1b[H\x1b[4~\x1b[1~\x1bOF\x1b[3~"},
         {key(KeyCode::Home), key(KeyCode::End), key(KeyCode::Home), key(KeyCode::End),
          key(KeyCode::Delete)}},
        {{"\x1bOM\t\x7f\x08"},
         {key(KeyCode::KeypadEnter), key(KeyCode::Tab), key(KeyCode::Backspace), key(KeyCode::Backspace)}},
        {{"\x1b[1;5A\x1b[1;2B"},
         {key(KeyCode::UpArrow, EventModifiers::Control), key(KeyCode::DownArrow, EventModifiers::Shift)}},
        {{"\x1b"}, {key(KeyCode::Escape)}},
        {{"\x1b", "\x1b"}, {key(KeyCode::Escape), key(KeyCode::Escape)}},
        {{"\x1b[", "A"}, {key(KeyCode::UpArrow)}},
        {{"\xc3", "\xa9"}, {Event::Typed(U'é')}},
        {{"\x01\x1bx"},
         {key(static_cast<KeyCode>('a'), EventModifiers::Control),
          Event{EventType::KeyDown, static_cast<KeyCode>('x'), 'x', EventModifiers::Alt}}},
        {{"\x1b[99~\x1b[Zq\xff"}, {Event::Typed('q')}},
        {{"\x1b[" + std::string(100, '9')}, {}},
    };
    for (const Case& c : cases) {
        // The decoder keeps unfinished input between calls, so each case needs its own, and the
        // reads of one case must share it.
        KeyDecoder decoder;
        std::vector<Event> got;
        for (const std::string& read : c.reads) {
            for (const Event& e : decoder.Feed(read)) got.push_back(e);
        }
        EXPECT_EQ(Describe(got), Describe(c.keys)) << testing::PrintToString(c.reads);
    }
}

TEST(KeyDecoder, TurnsPrimaryButtonPressesIntoTapsAtTheCellCentre) {
    KeyDecoder decoder;
    // press, release, wheel, right button, motion with the button held, then a press cut in two
    auto events = decoder.Feed("\x1b[<0;3;2M\x1b[<0;3;2m\x1b[<64;1;1M\x1b[<2;1;1M\x1b[<32;4;4Mx\x1b[<4;5");
    // Of all these reports only the left press counts, along with the plain 'x'. The last press
    // has no end yet, so it yields nothing until the next call.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, EventType::MouseDown);
    // Cells count from 1, so column 3 and row 2 start at (20, 20), and the centre is half a cell
    // further on: (25, 30).
    EXPECT_EQ(events[0].mousePosition, (Vector2{25, 30}));
    EXPECT_EQ(events[1].character, U'x');
    // Completes the press at column 5, row 7, whose centre is (4 * 10 + 5, 6 * 20 + 10) = (45,
    // 130).
    events = decoder.Feed(";7M\x1b[<0;0;0M");
    ASSERT_EQ(events.size(), 1u) << "a shift-click taps too; cell 0 does not exist";
    EXPECT_EQ(events[0].mousePosition, (Vector2{45, 130}));

    // The script uses the same cell-to-centre rule, so cell 1 1 becomes (5, 10). The other two
    // tags are no valid taps and are typed out character by character, which is why the next event
    // is not a mouse press.
    const auto frames = ParseKeyScript("<tap 1 1><tap 0 3><tap x>");
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_GE(frames[0].keys.size(), 1u);
    EXPECT_EQ(frames[0].keys[0].type, EventType::MouseDown);
    EXPECT_EQ(frames[0].keys[0].mousePosition, (Vector2{5, 10}));
    EXPECT_NE(frames[0].keys[1].type, EventType::MouseDown) << "a tap needs cells from 1";
}

TEST(KeyScript, OneFramePerLineWithNamedKeysInAngleBrackets) {
    // A carriage return before the line break is dropped, an empty line is a frame without keys,
    // and "<<>" types a single '<'. A one-character name such as "<x>" types that character.
    const auto frames = ParseKeyScript("`\r\nhelp <x><return>\n\n<<>a<tab><[enter]>\n<up><no such>");
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(Describe(frames[0].keys), Describe({Event::Typed('`')}));
    EXPECT_EQ(Describe(frames[1].keys),
              Describe({Event::Typed('h'), Event::Typed('e'), Event::Typed('l'), Event::Typed('p'),
                        Event::Typed(' '), Event::Typed('x'), Event::Key(KeyCode::Return)}));
    EXPECT_TRUE(frames[2].keys.empty());
    EXPECT_EQ(Describe(frames[3].keys),
              Describe({Event::Typed('<'), Event::Typed('a'), Event::Key(KeyCode::Tab),
                        Event::Key(KeyCode::KeypadEnter)}));
    // One key for "<up>" plus the nine characters of "<no such>", brackets included.
    EXPECT_EQ(frames[4].keys.size(), 10u) << "an unknown name is typed as it stands";
    EXPECT_EQ(frames[4].keys[0].keyCode, KeyCode::UpArrow);
    EXPECT_EQ(frames[4].keys[1].character, U'<');
}

TEST(KeyScript, WaitLinesWaitForATimeOrForATextOnTheScreen) {
    // A wait must fill its whole line and have a valid argument. The last four lines fail that: no
    // number, a negative number, no text, and a wait that follows other keys. Each is typed as
    // ordinary text and must set neither kind of wait.
    const auto steps =
        ParseKeyScript("<wait 1.5>\n<wait-for 重试 or >\n<wait>\n<wait -1>\n<wait-for >\n x<wait 1>");
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[0].waitSeconds, 1.5);
    EXPECT_EQ(steps[1].waitFor, "重试 or ") << "the text runs to the last '>'";
    // Script lines count from 1; the number is what lets a failed wait name its line in the
    // message.
    EXPECT_EQ(steps[1].line, 2);
    for (size_t i = 2; i < steps.size(); ++i) {
        EXPECT_FALSE(steps[i].waitFor) << i;
        EXPECT_EQ(steps[i].waitSeconds, 0) << i;
        EXPECT_FALSE(steps[i].keys.empty()) << "typed as it stands: " << i;
    }

    using namespace std::chrono_literals;
    // The 10 seconds limit how long a wait for text may last. The time is passed into Next, so the
    // test covers seconds of waiting without sleeping.
    KeyScriptPlayer player("a\n<wait 1>\nb\n<wait-for ready>\nc", 10s);
    const auto t0 = KeyScriptPlayer::Clock::time_point{};
    struct Frame {
        std::chrono::milliseconds at;
        const char* screen;
        const char* keys;
    };
    // One frame each: the time, what the screen showed, what the frame types.
    const Frame frames[] = {
        {0ms, "", "a"},
        {100ms, "", ""},
        {1099ms, "", ""},
        {1100ms, "", "b"},
        {1200ms, "", ""},
        {5000ms, "not yet", ""},
        {5100ms, "all ready now", "c"},
    };
    for (const Frame& frame : frames) {
        std::string typed;
        for (const Event& e : player.Next(t0 + frame.at, frame.screen))
            typed += static_cast<char>(e.character);
        EXPECT_EQ(typed, frame.keys) << frame.at.count();
    }
    EXPECT_TRUE(player.Done());
    EXPECT_EQ(player.Failure(), "");

    KeyScriptPlayer missing("<wait-for never>\nx", 10s);
    // This first call starts the wait at t0. Exactly 10 seconds later the limit is reached, the
    // player counts as done and "x" is not typed, so a caller must look at Failure() to tell this
    // from a normal end.
    EXPECT_TRUE(missing.Next(t0, "").empty());
    EXPECT_FALSE(missing.Done());
    EXPECT_TRUE(missing.Next(t0 + 10s, "").empty());
    EXPECT_TRUE(missing.Done()) << "the rest of the script is not played";
    EXPECT_EQ(missing.Failure(), "key script line 1: \"never\" did not show within 10 seconds");
}

TEST(TextRendering, DrawsWindowLabelsFieldAndScrollbarOnTheGrid) {
    DrawList list(4);
    list[0].kind = DrawKind::Window;
    // 200 by 100 units are 20 columns and 5 rows, borders included.
    list[0].rect = {0, 0, 200, 100};
    list[0].clip = {0, 0, 400, 200};
    list[0].text = "Console";
    list[1].kind = DrawKind::Label;
    list[1].rect = {10, 0, 170, 80};  // scrolled up by one line
    // The clip covers rows 1 and 2. The label starts at row 0, so "hidden" falls above the clip
    // and "below" under it. The escape byte in the text is drawn as '?', since passing it on would
    // let a label control the terminal.
    list[1].clip = {10, 20, 170, 40};
    list[1].text = "hidden\nfirst \x1b[2J\nsecond\nbelow";
    list[2].kind = DrawKind::TextField;
    list[2].rect = {10, 60, 60, 20};
    list[2].clip = {10, 20, 180, 60};
    list[2].text = "abcdefghij";
    // The field is 6 columns wide and the cursor is at character 8, so the text is shifted to
    // start at character 3 and shows "defghi". The cursor then stands on the field's last cell,
    // column 1 + 5 = 6.
    list[2].cursor = 8;
    list[3].kind = DrawKind::VerticalScrollbar;
    list[3].rect = {180, 20, 10, 40};
    list[3].clip = {10, 20, 180, 60};
    list[3].contentHeight = 80;
    // The view shows 40 of 80 units and is scrolled by 40, so the thumb '#' fills the lower of the
    // two rows and the track ':' the upper.
    list[3].scrollOffset = 40;
    const TextScreen screen = RenderText(list, 24, 6);
    // The grid is larger than the window; the expected text shows that blank cells at the end of a
    // row and the empty last row are not written.
    EXPECT_EQ(screen.ToString(),
              "+- Console --------+\n"
              "|first ?[2J       :|\n"
              "|second           #|\n"
              "|defghi            |\n"
              "+------------------+\n");
    EXPECT_EQ(screen.cursorRow, 3);
    EXPECT_EQ(screen.cursorColumn, 6);
}

// Wide characters take two cells: borders, scrollbar and cursor stay where
// they are with ASCII text.
TEST(TextRendering, WideCharactersTakeTwoCellsAndKeepTheFrameInPlace) {
    DrawList list(5);
    list[0].kind = DrawKind::Window;
    list[0].rect = {0, 0, 120, 100};
    list[0].clip = {0, 0, 400, 200};
    list[1].kind = DrawKind::Label;
    list[1].rect = {10, 20, 90, 40};
    // The clip spans columns 1 to 9. Four wide characters and the comma fill exactly those nine
    // cells.
    list[1].clip = {10, 20, 90, 40};
    list[1].text = "网络异常,请\nab中cd";  // 请 would end past the clip: left out
    list[2].kind = DrawKind::VerticalScrollbar;
    list[2].rect = {100, 20, 10, 40};
    list[2].clip = {0, 0, 400, 200};
    list[3].kind = DrawKind::TextField;
    list[3].rect = {10, 60, 60, 20};
    list[3].clip = {0, 0, 400, 200};
    list[3].text = "重试退出";
    // The cursor stands after the fourth character and needs a cell of its own. All the text would
    // take 8 + 1 cells and dropping one character still leaves 7, so two are dropped to fit into
    // 6. The remaining two fill columns 1 to 4 and the cursor lands on 5.
    list[3].cursor = 4;
    // A narrow character written over half of a wide one blanks the other half.
    list[4].kind = DrawKind::Label;
    // Starts at column 2, the right half of the first wide character. Column 1 turns blank, so the
    // rest of the row does not shift. This command comes last in the list because later ones
    // overwrite earlier ones.
    list[4].rect = {20, 20, 10, 20};
    list[4].clip = {0, 0, 400, 200};
    list[4].text = "x";
    const TextScreen screen = RenderText(list, 14, 5);
    EXPECT_EQ(screen.ToString(),
              "+----------+\n"
              "| x络异常,#|\n"
              "|ab中cd   #|\n"
              "|退出      |\n"
              "+----------+\n");
    EXPECT_EQ(screen.cursorRow, 3);
    EXPECT_EQ(screen.cursorColumn, 5);
}

TEST(ScriptedFrontEnd, PlaysOneLinePerFrameThenSettlesAndWritesTheLastScreen) {
    std::ostringstream out;
    ScriptedFrontEnd front("a\nb", out, 30, 5);
    EXPECT_EQ(front.ScreenSize(), (Vector2{300, 100}));
    int frames = 0;
    DrawList list(1);
    list[0].clip = {0, 0, 300, 100};
    // The frame limit keeps a front end that fails to finish from hanging the test.
    while (!front.Finished() && frames < 100) {
        const auto events = front.ReadEvents();
        // The text grows by one character per frame, with '.' marking a frame without keys, so the
        // final screen is a log of the whole run. It shows two script lines followed by two
        // settling frames, and only that last screen is written out.
        list[0].text += events.empty() ? '.' : static_cast<char>(events[0].character);
        ++frames;
        front.Present(list);
    }
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(out.str(), "ab..\n");
}

TEST(TerminalFrontEnd, ReadsKeysInRawModeDrawsAndRestoresThePseudoTerminal) {
    // O_NOCTTY stops the new terminal from becoming the test's controlling terminal. The slave
    // side can be opened only after grantpt and unlockpt.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    // Sets a known size of 30 columns and 6 rows, from which the screen size 300 by 120 is
    // derived.
    winsize size{};
    size.ws_row = 6;
    size.ws_col = 30;
    ASSERT_EQ(::ioctl(slave, TIOCSWINSZ, &size), 0);
    // Kept for two uses: to imitate a shell resetting the modes later on, and to compare with the
    // state left after the front end is gone.
    termios before{};
    ASSERT_EQ(::tcgetattr(slave, &before), 0);
    {
        // The inner block matters: leaving it destroys the front end, and that is what restores
        // the terminal modes checked afterwards.
        TerminalFrontEnd terminal(slave, slave);
        termios raw{};
        ::tcgetattr(slave, &raw);
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
        EXPECT_EQ(terminal.ScreenSize(), (Vector2{300, 120}));

        // Bytes written to the master arrive as keyboard input on the slave. The seven bytes make
        // five keys, because the arrow takes three of them.
        ASSERT_EQ(::write(master, "`hi\x1b[A\r", 7), 7);
        pollfd ready{slave, POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 5000), 1);
        std::vector<Event> keys;
        // The input may arrive in several reads, so the loop collects until all five keys are
        // there. The number of tries bounds the wait if some are missing.
        for (int tries = 0; keys.size() < 5 && tries < 50; ++tries) {
            for (const Event& e : terminal.ReadEvents()) keys.push_back(e);
            if (keys.size() < 5) ::poll(&ready, 1, 100);
        }
        EXPECT_EQ(Describe(keys), Describe({Event::Typed('`'), Event::Typed('h'), Event::Typed('i'),
                                            Event::Key(KeyCode::UpArrow), Event::Key(KeyCode::Return)}));

        DrawList list(1);
        list[0].rect = {0, 20, 300, 20};
        list[0].clip = {0, 0, 300, 120};
        list[0].text = "drawn here";
        terminal.Present(list);
        std::string shown;
        pollfd output{master, POLLIN, 0};
        char buffer[512];
        // Output can come in pieces, so reads are joined until the text appears. Five seconds of
        // silence or a failed read ends the loop, and the check below then reports the failure.
        while (shown.find("drawn here") == std::string::npos && ::poll(&output, 1, 5000) == 1) {
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0) break;
            shown.append(buffer, static_cast<size_t>(got));
        }
        EXPECT_NE(shown.find("drawn here"), std::string::npos);
        EXPECT_NE(shown.find("\x1b[?1049h"), std::string::npos) << "on the alternate screen";

        // Continued after the shell reset the modes, or resized: taken again
        // and drawn whole, though nothing changed.
        const auto redrawn = [&] {
            // Runs one ordinary frame, reading before presenting, with the same list as before.
            // Any output is therefore caused by the signal and not by new content.
            terminal.ReadEvents();
            terminal.Present(list);
            std::string again;
            while (again.find("drawn here") == std::string::npos && ::poll(&output, 1, 5000) == 1) {
                const ssize_t got = ::read(master, buffer, sizeof buffer);
                if (got <= 0) break;
                again.append(buffer, static_cast<size_t>(got));
            }
            return again;
        };
        ::tcsetattr(slave, TCSANOW, &before);
        ::raise(SIGCONT);
        // raise returns after the handler has run, so the request is already noted when the frame
        // starts. The clear-screen sequence marks a full redraw, as opposed to an update of
        // changed cells.
        EXPECT_NE(redrawn().find("\x1b[2J"), std::string::npos);
        ::tcgetattr(slave, &raw);
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u) << "raw again";
        ::raise(SIGWINCH);
        EXPECT_NE(redrawn().find("\x1b[2J"), std::string::npos);
        terminal.ReadEvents();
        terminal.Present(list);
        // Waits 100 ms for output that must not come.
        EXPECT_EQ(::poll(&output, 1, 100), 0) << "unchanged, nothing is drawn";
    }
    termios after{};
    ::tcgetattr(slave, &after);
    // Both flag groups are compared, as raw mode usually changes input translation as well as echo
    // and line buffering.
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    ::close(slave);
    ::close(master);
}

TEST(OpenFrontEnd, PlaysAScriptFileAndReportsOneItCannotRead) {
    const auto path =
        std::filesystem::temp_directory_path() / ("keys-" + std::to_string(::getpid()) + ".txt");
    // The temporary stream is closed at the end of this statement, so the contents are on disk
    // before the script is opened.
    std::ofstream(path) << "`\n";
    std::ostringstream out;
    std::string error;
    auto front = OpenFrontEnd(path.string(), out, error);
    ASSERT_NE(front, nullptr) << error;
    EXPECT_EQ(Describe(front->ReadEvents()), Describe({Event::Typed('`')}));
    // Removing the file gives the next call a path that certainly does not exist. That call must
    // return null and explain why through the error argument.
    std::filesystem::remove(path);

    EXPECT_EQ(OpenFrontEnd(path.string(), out, error), nullptr);
    EXPECT_EQ(error, "Cannot open key script " + path.string());
}

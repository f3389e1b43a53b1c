/*
 * Plays key presses into the developer console frame by frame and checks what lands in its log,
 * input line, history and window state. A test registers commands, builds a console scene with
 * Start, opens the window with a back-quote, then feeds keys through Frame or Submit and reads the
 * result. Terminal tests skip Start and play a whole key script instead, checking the printed
 * characters. The log and the command table outlive each test, so expectations compare only log
 * text written after a remembered length, and command names carry a prefix unique to the test.
 * Text assigned straight to the input needs a frame before a key can act on it.
 */
#include <gtest/gtest.h>

#include "base/Utf8.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dev_console/ConsoleAction.h"
#include "dev_console/ConsoleCommandsRepository.h"
#include "dev_console/ConsoleGUI.h"
#include "dev_console/ConsoleLog.h"
#include "dev_console/ConsoleScene.h"
#include "dev_console/ConsoleToggler.h"
#include "platform/engine/EngineLog.h"
#include "platform/engine/SceneDescription.h"
#include "platform/gui/GuiDriver.h"
#include "tests/platform/engine/EngineTestSupport.h"
#include "tests/support/LogCapture.h"

using namespace Engine;
using DevConsole::ConsoleCommandsRepository;
using DevConsole::ConsoleGUI;
using DevConsole::ConsoleLog;
using Strings = std::vector<std::string>;

namespace {

// Keys handed in per frame; the last draw list kept.
class QueueFrontEnd final : public FrontEnd {
public:
    // Start overwrites this before it builds the driver, so the size here is only a default.
    Vector2 screen{800, 480};
    std::vector<Event> next;
    DrawList last;

    Vector2 ScreenSize() const override { return screen; }
    // The exchange leaves the queue empty, so keys reach one frame only and a following frame
    // without new keys sees none.
    std::vector<Event> ReadEvents() override { return std::exchange(next, {}); }
    // A copy is kept so that a test can search the draw list after the frame is over.
    void Present(const DrawList& drawList) override { last = drawList; }
    bool Finished() const override { return false; }
};

// Makes one event per byte, not per character, so it suits ASCII text. The cast keeps a byte above
// 127 from turning negative where char is signed.
std::vector<Event> Typed(std::string_view text) {
    std::vector<Event> keys;
    for (char c : text) keys.push_back(Event::Typed(static_cast<unsigned char>(c)));
    return keys;
}

Event Key(KeyCode key) {
    return Event::Key(key);
}

// The console of AddConsole in a running scene. The command table and the
// log are process-wide, so every test names its commands with its own
// prefix and reads only the log written since it began.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiSystem::Instance().Reset();
        // The counter is static because GoogleTest builds a fresh fixture for each test; a member
        // would restart and give every test the prefix "t1".
        static int tests = 0;
        prefix = "t" + std::to_string(++tests);
        logStart = ConsoleLog::Instance().log.size();
    }

    // Builds a console scene of the given size and fills the pointers the tests use. It may be
    // called again within a test, which then gets a new driver, scene and pointers. The closing
    // frame runs without keys, before the test sends its first one.
    void Start(Vector2 screen = {800, 480}) {
        front.screen = screen;
        // Assigning the new driver alone would construct it while the old one still lived, since
        // the old one is destroyed only by the assignment.
        driver.reset();  // one driver per runtime at a time
        driver = std::make_unique<GuiDriver>(*engine.runtime, front);
        auto scene = std::make_unique<Scene>("Main");
        // Taken before the scene is handed over. Moving the unique_ptr passes on ownership but
        // does not move the scene itself.
        root = DevConsole::AddConsole(*scene);
        engine.Load(std::move(scene));
        window = root->Find("Window");
        gui = window->GetComponent<ConsoleGUI>();
        toggler = root->GetComponent<DevConsole::ConsoleToggler>();
        Frame();
    }

    // The whole terminal output of a key script played on a console scene of
    // its own, `columns` by `rows`.
    std::string RunScripted(const std::string& keys, int columns, int rows) {
        std::ostringstream out;
        ScriptedFrontEnd script(keys, out, columns, rows);
        GuiDriver scripted(*engine.runtime, script);
        auto scene = std::make_unique<Scene>("Main");
        DevConsole::AddConsole(*scene);
        engine.Load(std::move(scene));
        // The limit of 100 frames ends a script that never finishes; the output so far is still
        // returned for the test to judge.
        for (int frames = 0; !scripted.Finished() && frames < 100; ++frames) scripted.RunFrame();
        return out.str();
    }

    // The back-quote toggles, so the window has to be closed when this is called. A failed
    // assertion leaves only this helper, and the calling test carries on.
    void Open() {
        Frame({Event::Typed('`')});
        ASSERT_TRUE(window->ActiveSelf());
        Frame();  // the window's first passes: the input field takes focus
    }

    void Frame(std::vector<Event> keys = {}) {
        front.next = std::move(keys);
        driver->RunFrame();
    }

    // Types `line` and presses Return, in one frame.
    void Submit(std::string_view line) {
        auto keys = Typed(line);
        keys.push_back(Key(KeyCode::Return));
        Frame(keys);
    }

    // Adds the test's prefix, so "give" in the first test becomes "t1give". Lines typed later must
    // carry the same prefix to reach the command.
    void Register(std::string_view name, DevConsole::ConsoleCommandCallback callback) {
        ConsoleCommandsRepository::Instance().RegisterCommand(prefix + std::string(name),
                                                              std::move(callback));
    }

    // Everything logged since SetUp, including the output of earlier submits in the same test. Use
    // a length taken just before a step to see that step alone.
    std::string NewLog() const { return ConsoleLog::Instance().log.substr(logStart); }
    // Gives -1 when no text field has the keyboard, which cannot be mistaken for a cursor at the
    // start of the line, 0.
    int32_t Cursor() const { return GUI::KeyboardTextEditor() ? GUI::KeyboardTextEditor()->cursorIndex : -1; }

    // The driver is declared after the runtime and the front end it was given, so it is destroyed
    // before both.
    EngineTest::FakeRuntime engine;
    QueueFrontEnd front;
    std::unique_ptr<GuiDriver> driver;
    // These four do not own what they point to. They stay null until Start fills them, and each
    // further Start replaces them.
    SceneObject* root = nullptr;
    SceneObject* window = nullptr;
    ConsoleGUI* gui = nullptr;
    DevConsole::ConsoleToggler* toggler = nullptr;
    std::string prefix;
    size_t logStart = 0;
};

}  // namespace

// Each single space separates, so neighbouring, leading and trailing spaces produce empty parts.
// "give  gold" splits into "give", "" and "gold", hence "gave 2"; a leading space makes the
// command name itself empty, hence the two spaces in "Command  not found".
TEST_F(ConsoleTest, SubmitSplitsAtEverySpaceAndLogsTheEchoAndTheAnswer) {
    Strings received;
    Register("give", [&](const Strings& args) {
        received = args;
        return std::string("gave ") + std::to_string(args.size());
    });
    Register("quiet", [](const Strings&) { return std::string(); });
    Start();
    Open();
    struct Case {
        std::string line;
        std::string log;
        // Left empty when the give command is not expected to run; the argument check is then
        // skipped.
        Strings args;
    };
    const std::string give = prefix + "give";
    const Case cases[] = {
        {give + " gold 100", "> " + give + " gold 100\ngave 2\n", {"gold", "100"}},
        {give + "  gold", "> " + give + "  gold\ngave 2\n", {"", "gold"}},
        {give + " ", "> " + give + " \ngave 1\n", {""}},
        {" " + give, ">  " + give + "\nCommand  not found\n", {}},
        {"", "> \nCommand  not found\n", {}},
        {prefix + "nosuch x", "> " + prefix + "nosuch x\nCommand " + prefix + "nosuch not found\n", {}},
        {prefix + "quiet", "> " + prefix + "quiet\n\n", {}},
    };
    for (const Case& c : cases) {
        // The marker differs from every expected list, so arguments left over from the previous
        // case cannot pass for new ones.
        received = {"untouched"};
        const size_t before = ConsoleLog::Instance().log.size();
        Submit(c.line);
        EXPECT_EQ(ConsoleLog::Instance().log.substr(before), c.log) << '"' << c.line << '"';
        if (!c.args.empty()) {
            EXPECT_EQ(received, c.args) << '"' << c.line << '"';
        }
        EXPECT_EQ(gui->input, "");
        EXPECT_EQ(gui->ConsoleHistoryCommands().front(), c.line);
    }
    // Unknown commands and the empty line are recorded too, so the history has one entry for each
    // case.
    EXPECT_EQ(gui->ConsoleHistoryCommands().size(), std::size(cases));
}

// One match completes the name and adds a space without logging. Several matches are listed and
// the line grows to what they share: "go" and "goto" turn "g" into "go", while "give" and "go"
// leave it at "g". No match logs a message and empties the line. The accented pair shares the
// first byte of its last UTF-8 character, yet the result is "x", so half a character is never
// added.
TEST_F(ConsoleTest, TabCompletesToTheLongestCommonPrefix) {
    struct Case {
        Strings commands;
        std::string input;
        std::string log;  // with "@" for the case's prefix
        // Both this and the cursor leave out the case's prefix. An empty text with cursor 0 means
        // that the whole line is gone, prefix included.
        std::string after;
        int32_t cursor;
    };
    const Case cases[] = {
        {{"help"}, "he", "", "help ", 5},
        {{"help"}, "help ", "No commands start with \"@help \".\n", "", 0},
        {{"go", "goto"}, "g", "Commands starting with \"@g\":\n@go\n@goto\n", "go", 2},
        {{"give", "go"}, "g", "Commands starting with \"@g\":\n@give\n@go\n", "g", 1},
        {{"go"}, "x", "No commands start with \"@x\".\n", "", 0},
        {{"xé", "xè"}, "x", "Commands starting with \"@x\":\n@xé\n@xè\n", "x", 1},
    };
    Start();
    Open();
    int row = 0;
    for (const Case& c : cases) {
        // A prefix per row, such as "t2r1", keeps the commands of earlier rows from matching as
        // well. The letter between the numbers keeps test and row apart.
        const std::string p = prefix + "r" + std::to_string(++row);
        for (const std::string& name : c.commands) {
            ConsoleCommandsRepository::Instance().RegisterCommand(p + name,
                                                                  [](const Strings&) { return ""; });
        }
        std::string log = c.log;
        // Puts the real prefix in for each "@". The loop ends because the prefix contains no "@"
        // of its own.
        for (size_t at; (at = log.find('@')) != std::string::npos;) log.replace(at, 1, p);
        const size_t before = ConsoleLog::Instance().log.size();
        gui->input = p + c.input;
        Frame();  // the field adopts the line
        Frame({Key(KeyCode::Tab)});
        EXPECT_EQ(ConsoleLog::Instance().log.substr(before), log) << c.input;
        const std::string after = c.after.empty() && c.cursor == 0 ? "" : p + c.after;
        EXPECT_EQ(gui->input, after) << c.input;
        // With the prefix "t2r1", four characters long, "help " and cursor 5 give an expected
        // position of 9. A cleared line expects 0 instead.
        EXPECT_EQ(Cursor(), static_cast<int32_t>(c.cursor == 0 && after.empty() ? 0 : p.size() + c.cursor))
            << c.input;
    }

    const size_t before = ConsoleLog::Instance().log.size();
    gui->input.clear();
    Frame({Key(KeyCode::Tab)});
    EXPECT_EQ(ConsoleLog::Instance().log.size(), before) << "Tab on an empty line logs nothing";
}

TEST_F(ConsoleTest, UpAndDownWalkTheHistory) {
    Start();
    Open();
    // Position -1 means that no history entry is being shown; Down leaves it there.
    Frame({Key(KeyCode::DownArrow)});
    EXPECT_EQ(gui->ConsoleHistoryPosition(), -1) << "Down before anything was submitted";
    EXPECT_EQ(gui->input, "");

    Submit("a");
    Submit("bb");
    // The history is newest first, "bb" then "a". The third Up has nothing older to show and stays
    // on "a"; the second Down passes the newest entry and returns to an empty line.
    const std::pair<KeyCode, std::string> walk[] = {
        {KeyCode::UpArrow, "bb"},   {KeyCode::UpArrow, "a"},  {KeyCode::UpArrow, "a"},
        {KeyCode::DownArrow, "bb"}, {KeyCode::DownArrow, ""},
    };
    for (const auto& [key, line] : walk) {
        Frame({Key(key)});
        Frame();  // Up moves the cursor on the next pass
        EXPECT_EQ(gui->input, line);
        EXPECT_EQ(Cursor(), static_cast<int32_t>(line.size()));
    }
    EXPECT_EQ(gui->ConsoleHistoryPosition(), -1);

    Frame(Typed("new"));
    Frame({Key(KeyCode::DownArrow)});
    EXPECT_EQ(gui->input, "") << "Down while typing a new line";

    // Repeated and empty lines are stored like others, so the second "bb" stands beside the first.
    Submit("bb");
    Submit("");
    EXPECT_EQ(gui->ConsoleHistoryCommands(), (Strings{"", "bb", "bb", "a"}));
    // Four entries plus these hundred make 104; the history holds at most 100, so "x0" becomes the
    // oldest left.
    for (int i = 0; i < 100; ++i) Submit("x" + std::to_string(i));
    EXPECT_EQ(gui->ConsoleHistoryCommands().size(), 100u);
    EXPECT_EQ(gui->ConsoleHistoryCommands().front(), "x99");
    EXPECT_EQ(gui->ConsoleHistoryCommands().back(), "x0") << "the four older entries went, oldest first";
}

// Counts its runs, in place of the scene's escape action.
class CountingAction final : public DevConsole::ConsoleAction {
public:
    void Activate() override { ++runs; }
    int runs = 0;
};

// Caps Lock does not count as a modifier here, while Shift, Control and Alt each stop the key from
// submitting or escaping. A key that does neither must leave the line as it was.
TEST_F(ConsoleTest, WindowKeysMatchWithoutShiftControlOrAlt) {
    Start();
    Open();
    // Only counts, and does not close the window, so all cases can run in the same open console.
    CountingAction escape;
    gui->escapeAction = &escape;
    toggler->ConsoleCloseAction = nullptr;  // a back-quote press reaches only the window
    const struct Case {
        const char* name;
        Event key;
        bool submits;
        bool escapes;
    } cases[] = {
        {"keypad enter", Key(KeyCode::KeypadEnter), true, false},
        {"return with caps lock", Event::Key(KeyCode::Return, EventModifiers::CapsLock), true, false},
        {"shift return", Event::Key(KeyCode::Return, EventModifiers::Shift), false, false},
        {"escape", Key(KeyCode::Escape), false, true},
        {"back-quote", Event::Typed('`'), false, true},
        {"control escape", Event::Key(KeyCode::Escape, EventModifiers::Control), false, false},
        {"alt back-quote", Event::Key(KeyCode::BackQuote, EventModifiers::Alt), false, false},
    };
    for (const Case& c : cases) {
        gui->input = "line";
        Frame();  // the field adopts the line
        // History and runs add up over the cases, so each case compares with the values just
        // before its key.
        const size_t history = gui->ConsoleHistoryCommands().size();
        const int runs = escape.runs;
        Frame({c.key});
        Frame();  // the per-frame step removes a back-quote the key typed
        EXPECT_EQ(gui->ConsoleHistoryCommands().size() - history, c.submits ? 1u : 0u) << c.name;
        EXPECT_EQ(escape.runs - runs, c.escapes ? 1 : 0) << c.name;
        EXPECT_EQ(gui->input, c.submits || c.escapes ? "" : "line") << c.name;
    }
}

// The whole line must be a single back-quote to be removed, as happens when the key that opens the
// console also types into it. One that follows other text stays.
TEST_F(ConsoleTest, PerFrameStepRemovesOnlyALoneBackQuote) {
    Start();
    Open();
    gui->input = "`";
    Frame();
    EXPECT_EQ(gui->input, "");
    gui->input = "a`";
    Frame();
    EXPECT_EQ(gui->input, "a`");
}

// Escape closes the window without telling the toggler, which still counts the console as enabled.
// The next back-quote therefore only switches the toggler off, and it takes a second press to open
// the window.
TEST_F(ConsoleTest, BackQuoteTogglesAndEscapeLeavesTheTogglerOutOfStep) {
    Start();
    for (bool open : {true, false, true}) {
        Frame({Event::Typed('`')});
        EXPECT_EQ(window->ActiveSelf(), open);
        EXPECT_EQ(toggler->ConsoleEnabled(), open);
        Frame();
    }
    Frame({Key(KeyCode::Escape)});
    EXPECT_FALSE(window->ActiveSelf());
    EXPECT_TRUE(toggler->ConsoleEnabled());
    Frame({Event::Typed('`')});
    EXPECT_FALSE(window->ActiveSelf()) << "the press runs the close action again";
    Frame({Event::Typed('`')});
    EXPECT_TRUE(window->ActiveSelf());
    Frame();
    EXPECT_EQ(gui->input, "");
}

// The height is the smaller of the screen height and 300: a 250 high screen gives 250, one of 1080
// gives 300. The width follows the screen in both cases.
TEST_F(ConsoleTest, WindowIsScreenWideAndAtMostThreeHundredHigh) {
    for (const auto& [screen, height] :
         {std::pair{Vector2{250, 250}, 250.0f}, {Vector2{1920, 1080}, 300.0f}}) {
        // Replaces the scene of the previous round, so that its console is not there beside the
        // next one.
        engine.runtime->LoadScene(std::make_unique<Scene>("Empty"), LoadSceneMode::Single);
        Start(screen);
        Open();
        EXPECT_EQ(gui->ConsoleRect(), (Rect{0, 0, screen.x, height}));
        const auto drawn = std::find_if(front.last.begin(), front.last.end(),
                                        [](const DrawCommand& c) { return c.kind == DrawKind::Window; });
        // Must stop the test here, because the next lines read through the iterator.
        ASSERT_NE(drawn, front.last.end());
        EXPECT_EQ(drawn->rect, (Rect{0, 0, screen.x, height}));
        EXPECT_EQ(drawn->text, "Console");
    }
}

TEST_F(ConsoleTest, ThrowingCommandKeepsItsLineAndTheConsoleWorking) {
    // The return type is written out because a lambda that only throws would otherwise be deduced
    // to return void.
    Register("boom", [](const Strings&) -> std::string { throw std::runtime_error("broken command"); });
    Register("ok", [](const Strings&) { return std::string("fine"); });
    Start();
    Open();
    // Starts after the console is open, so the error count covers only what follows.
    LogCapture capture;
    Submit(prefix + "boom now");
    // The echo is written before the command runs, while clearing the line and storing it in the
    // history come after. An exception in between leaves the echo without an answer and the line
    // in place for another try.
    EXPECT_EQ(NewLog(), "> " + prefix + "boom now\n");
    EXPECT_EQ(gui->input, prefix + "boom now");
    EXPECT_TRUE(gui->ConsoleHistoryCommands().empty());
    ASSERT_EQ(capture.Texts(LogLevel::Error).size(), 1u);
    EXPECT_NE(capture.Texts(LogLevel::Error)[0].find("broken command"), std::string::npos);

    // The failed line is still in the field, and the next command would be typed onto its end.
    gui->input.clear();
    Frame();
    Submit(prefix + "ok");
    EXPECT_EQ(NewLog(), "> " + prefix + "boom now\n> " + prefix + "ok\nfine\n");
    EXPECT_EQ(gui->ConsoleHistoryCommands(), Strings{prefix + "ok"});
}

// Characters two columns wide appear in the log and, since the last script line has no return, in
// the input field too. Each framed row must still measure 40 columns and end in a border or
// scrollbar character.
TEST_F(ConsoleTest, WideCharactersKeepTheWindowBordersAndScrollbarInTheirColumns) {
    Register("echo", [](const Strings& args) { return args.at(0) + "网络异常,请检查网络状态"; });
    const std::string screen = RunScripted(
        "`\n" + prefix + "echo 重试<return>\n" + prefix + "退出游戏退出游戏退出游戏退出游戏\n", 40, 12);
    EXPECT_NE(screen.find("重试网络异常,请检查网络状态"), std::string::npos) << screen;
    std::istringstream lines(screen);
    int framed = 0;
    for (std::string line; std::getline(lines, line);) {
        // The empty check comes first because the others read the first character.
        if (line.empty() || (line[0] != '|' && line[0] != '+')) continue;
        ++framed;
        EXPECT_EQ(Engine::Utf8::DisplayWidth(line), 40u) << line;
        EXPECT_TRUE(line.back() == '|' || line.back() == '+' || line.back() == '#' || line.back() == ':')
            << line;
    }
    // Without this the test would pass when no framed row was printed at all.
    EXPECT_GE(framed, 4) << screen;
}

// The action belongs to no scene here, so nothing has started it before Activate is called. It
// must then find the log and the commands by itself. The name "early" has no prefix, but fixture
// commands begin with "t" and a number, so none can match it.
TEST(ConsoleSubmitAction, TakesTheServicesWhenActivatedBeforeItsStart) {
    DevConsole::ConsoleSubmitAction action;
    ConsoleGUI window;
    action.Activate();  // no window: nothing happens
    window.input = "early";
    const size_t before = ConsoleLog::Instance().log.size();
    action.consoleGUI = &window;
    action.Activate();
    EXPECT_EQ(ConsoleLog::Instance().log.substr(before), "> early\nCommand early not found\n");
}

TEST_F(ConsoleTest, ScriptedTerminalRunOpensTheConsoleAndShowsTheAnswer) {
    // Twenty numbered lines and the greeting, 21 in all, cannot fit a terminal of 20 rows, which
    // forces the log to scroll.
    Register("hello", [](const Strings& args) {
        std::string answer;
        for (int i = 1; i <= 20; ++i) answer += "line " + std::to_string(i) + "\n";
        return answer + "Hello, " + args.at(0) + "!";
    });
    // Tab finds a single match and adds the space after the name, so "world" arrives as the first
    // argument.
    const std::string screen = RunScripted("`\n" + prefix + "hel<tab>world<return>\n", 60, 20);
    EXPECT_NE(screen.find("+- Console -"), std::string::npos) << screen;
    EXPECT_NE(screen.find("line 20"), std::string::npos) << "scrolled to the end:\n" << screen;
    EXPECT_NE(screen.find("Hello, world!"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("line 1\n"), std::string::npos) << "the top of the answer scrolled away:\n"
                                                          << screen;
}

// Builds the same kind of console from JSON. References are object paths, and "Console/Gui"
// carries two components, so the field decides which is meant: submitAction needs the submit
// action there, consoleGUI the window.
TEST_F(ConsoleTest, SceneDescriptionWiresTheConsole) {
    // Comes before the parse, which has to know the component types by the names used in the JSON.
    DevConsole::RegisterConsoleComponents();
    const char* json = R"({"name": "Described", "objects": [
      {"name": "Console", "components": [
         {"type": "ConsoleToggler", "fields": {"ConsoleOpenAction": "Console/Open", "ConsoleCloseAction": "Console/Close"}},
         {"type": "ConsoleNamedKeyBugFix"}],
       "children": [
         {"name": "Open", "components": [{"type": "ConsoleOpenAction", "fields": {"ConsoleGui": "Console/Gui"}}]},
         {"name": "Close", "components": [{"type": "ConsoleCloseAction", "fields": {"ConsoleGui": "Console/Gui"}}]},
         {"name": "Gui", "active": false, "components": [
            {"type": "ConsoleGUI", "fields": {"escapeAction": "Console/Close", "submitAction": "Console/Gui"}},
            {"type": "ConsoleSubmitAction", "fields": {"consoleGUI": "Console/Gui"}}]}]}]})";
    SceneLoadResult described = SceneDescription::Parse(json);
    ASSERT_TRUE(described.scene) << described.error;
    // Start is not used, so window and toggler stay null. Open would read window, which is why the
    // opening frames are written out below.
    driver = std::make_unique<GuiDriver>(*engine.runtime, front);
    Scene* scene = engine.Load(std::move(described.scene));
    SceneObject* console = scene->Find("Console/Gui");
    ASSERT_NE(console, nullptr);
    gui = console->GetComponent<ConsoleGUI>();

    Frame({Event::Typed('`')});
    EXPECT_TRUE(console->ActiveSelf());
    Frame();
    Submit(prefix + "described");
    EXPECT_EQ(NewLog(), "> " + prefix + "described\nCommand " + prefix + "described not found\n");
    Frame({Key(KeyCode::Escape)});
    EXPECT_FALSE(console->ActiveSelf());
}

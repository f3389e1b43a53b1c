/*
 * Renders loading and scene screens at fixed sizes and checks the rows a terminal would show. A
 * LoadingScreenView and a log go through RenderScreen into one string of text and escape codes,
 * which VisibleLines turns back into plain rows; where single rows matter, ScreenLines is called
 * instead. Widths are counted in display columns, not bytes, because each Chinese character takes
 * two columns.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "apps/veldmark/TerminalView.h"
#include "base/Utf8.h"

namespace {

using Engine::Utf8::DisplayWidth;

// Removes escape sequences made of ESC, [, digits, ? or ; and a closing letter, such as \x1b[7m or
// \x1b[?25h, then splits at line feeds. A feed at the very end adds no empty row, so tests that
// care about it count feeds in the raw screen.
std::vector<std::string> VisibleLines(const std::string& screen) {
    const std::string plain = std::regex_replace(screen, std::regex("\x1b\\[[0-9?;]*[A-Za-z]"), "");
    std::vector<std::string> lines;
    std::istringstream in(plain);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(TerminalView, LoadingScreenFillsTheWidthWithWideCharacters) {
    LoadingScreenView view;
    view.status = "资源包初始化成功...";
    view.progress = 0.5f;
    view.numberLabel = "50%";
    view.boxShown = true;
    view.message = "网络异常,请检查网络状态";
    view.confirmCaption = "重试";
    view.cancelCaption = "退出游戏";
    const std::deque<std::string> log = {"I one", "E two \x01 control", "W three"};

    // Eight framed rows and three log rows make 11, so the twelfth row is not filled with a blank
    // line.
    const auto lines = VisibleLines(RenderScreen(view, false, log, 40, 12));
    ASSERT_EQ(lines.size(), 11u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(DisplayWidth(lines[i]), 40u) << lines[i];
    EXPECT_NE(lines[1].find("资源包初始化成功..."), std::string::npos);
    EXPECT_NE(lines[2].find("] 50%"), std::string::npos);
    EXPECT_NE(lines[4].find("网络异常,请检查网络状态"), std::string::npos);
    EXPECT_NE(lines[5].find("[ 重试 ]    [ 退出游戏 ]"), std::string::npos);
    // The log fills the rows left, newest last; control characters become blanks.
    EXPECT_EQ(lines[8], "I one");
    EXPECT_EQ(lines[9], "E two   control");
    EXPECT_EQ(lines[10], "W three");
}

TEST(TerminalView, MainSceneLinesTakeThePlaceOfTheLoadingScreen) {
    LoadingScreenView view;
    view.status = "not shown";
    view.sceneLines = {"欢迎来到 Ostel 客栈", "101 号房 · 竹林 · 2 张床"};
    const auto lines = VisibleLines(RenderScreen(view, true, {"I one"}, 30, 6));
    ASSERT_EQ(lines.size(), 5u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(DisplayWidth(lines[i]), 30u) << lines[i];
    EXPECT_NE(lines[1].find("欢迎来到 Ostel 客栈"), std::string::npos);
    EXPECT_NE(lines[2].find("101 号房 · 竹林 · 2 张床"), std::string::npos);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // row begins with the corner.
    EXPECT_EQ(lines[3].rfind("└", 0), 0u) << "no bar below the scene's lines";
    EXPECT_EQ(lines[4], "I one");
}

TEST(TerminalView, NarrowTerminalsCutTextOnCharacterBoundaries) {
    LoadingScreenView view;
    view.status = "资源包初始化成功资源包初始化成功资源包初始化成功";
    view.progress = 7.0f;  // out of range: drawn full
    view.numberLabel = "700%";
    const auto lines =
        VisibleLines(RenderScreen(view, true, {"a very long log line that does not fit"}, 21, 5));
    ASSERT_EQ(lines.size(), 5u);
    // A cut between two-column characters can leave one column over, which must be filled for the
    // row to measure exactly 21.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(DisplayWidth(lines[i]), 21u) << lines[i];
    EXPECT_EQ(lines[2].find("·"), std::string::npos);
    // The first 21 characters, up to and including the blank after "line", fill one row. The frame
    // leaves a single row free, so only the second piece is seen.
    EXPECT_EQ(lines[4], "that does not fit") << "wrapped, and its end shown";
}

TEST(TerminalView, WithFewRowsTheFrameKeepsWhatIsNeededMost) {
    LoadingScreenView view;
    view.status = "status";
    view.numberLabel = "50%";
    view.boxShown = true;
    view.message = "message";
    view.confirmCaption = "重试";
    view.cancelCaption = "退出游戏";
    const std::string buttons = "[ 重试 ]    [ 退出游戏 ]", hint = "←/→ or Tab choose, Enter presses";
    // Read from the bottom up, the table gives the order in which rows are dropped: the hint
    // first, then both borders, the bar, the status and the message. At 5 rows the borders free
    // two rows, one more than needed, and the newest log line takes it.
    const struct {
        int rows;
        std::vector<std::string> shown;  // what each row holds
    } cases[] = {
        {1, {buttons}},
        {2, {"message", buttons}},
        {3, {"status", "message", buttons}},
        {5, {"status", "] 50%", "message", buttons, "I newest"}},
        {6, {"┌─", "status", "] 50%", "message", buttons, "└─"}},
        {7, {"┌─", "status", "] 50%", "message", buttons, hint, "└─"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        const std::string screen = RenderScreen(view, true, {"I older", "I newest"}, 40, c.rows);
        const auto lines = VisibleLines(screen);
        ASSERT_EQ(lines.size(), c.shown.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_NE(lines[i].find(c.shown[i]), std::string::npos) << lines[i];
        // A line feed after the bottom row would scroll the frame.
        size_t feeds = 0;
        // The step past each match keeps find from returning the same feed again.
        for (size_t at = 0; (at = screen.find("\r\n", at)) != std::string::npos; ++at) ++feeds;
        EXPECT_EQ(feeds + 1, lines.size());
    }
    // The buttons shrink to the width, the selected one stays marked.
    const auto narrow = ScreenLines(view, false, {}, 14, 1, {}, true);
    ASSERT_EQ(narrow.size(), 1u);
    EXPECT_EQ(DisplayWidth(std::regex_replace(narrow[0], std::regex("\x1b\\[[0-9]*m"), "")), 14u)
        << narrow[0];
    EXPECT_NE(narrow[0].find("\x1b[7m[ 退"), std::string::npos) << narrow[0];
}

TEST(TerminalView, LogLinesWrapAndTheNewestShowInTheRowsLeftFree) {
    LoadingScreenView view;
    view.barShown = false;
    // The middle entry is 2 + 25 + 4 = 31 columns wide, so at 20 columns it splits into 20 and 11.
    const std::deque<std::string> log = {"I first", "E " + std::string(25, 'x') + "终端", "W last"};
    // Four screen rows leave three: the long line takes two, the oldest goes.
    auto lines = ScreenLines(view, true, log, 20, 7, {}, false);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[4], "E " + std::string(18, 'x'));
    EXPECT_EQ(lines[5], std::string(7, 'x') + "终端");
    EXPECT_EQ(lines[6], "W last");

    // A window over the top rows: the log's end shows below it.
    Engine::TextScreen gui;
    // The window's six rows reach below the four of the screen, so 8 - 6 = 2 rows remain for the
    // log and the long entry loses its first half.
    gui.lines = {"+- Console -+", "|", "|", "|", "|", "+-----------+"};
    lines = ScreenLines(view, true, log, 20, 8, gui, false);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[5].rfind("+-----", 0), 0u);
    EXPECT_EQ(lines[6], std::string(7, 'x') + "终端");
    EXPECT_EQ(lines[7], "W last");
}

TEST(TerminalView, GuiRowsThatHoldSomethingLieOverTheLoadingScreen) {
    LoadingScreenView view;
    view.status = "loading";
    Engine::TextScreen gui;
    gui.lines = {"+- Console -+", "", "|typed|", "", "", "|last row|"};
    gui.cursorRow = 2;
    gui.cursorColumn = 6;
    const std::string screen = RenderScreen(view, true, {"I one"}, 20, 6, gui);
    const auto lines = VisibleLines(screen);
    // Counts bytes as columns, so the text must be ASCII and at most 20 long.
    const auto padded = [](std::string text) { return text + std::string(20 - text.size(), ' '); };
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], padded("+- Console -+"));
    EXPECT_NE(lines[1].find("loading"), std::string::npos) << "a blank row lets the loading screen through";
    EXPECT_EQ(lines[2], padded("|typed|"));
    EXPECT_EQ(lines[4], "I one");
    EXPECT_EQ(lines[5], padded("|last row|")) << "below the screen's own rows";
    // The cursor fields count from 0 and the terminal from 1: row 2, column 6 becomes 3;7.
    EXPECT_NE(screen.find("\x1b[3;7H\x1b[?25h"), std::string::npos) << "the cursor shown in the field";
    EXPECT_NE(RenderScreen(view, true, {}, 20, 6).find("\x1b[?25l"), std::string::npos)
        << "hidden without one";
}

}  // namespace

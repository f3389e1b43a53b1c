#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "apps/veldmark/TerminalView.h"
#include "base/Utf8.h"

namespace {

using Engine::Utf8::DisplayWidth;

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
    EXPECT_EQ(lines[3].rfind("└", 0), 0u) << "no bar below the scene's lines";
    EXPECT_EQ(lines[4], "I one");
}

TEST(TerminalView, NarrowTerminalsCutTextOnCharacterBoundaries) {
    LoadingScreenView view;
    view.status = "资源包初始化成功资源包初始化成功资源包初始化成功";
    view.progress = 7.0f;  // out of range: drawn full
    view.numberLabel = "700%";
    const auto lines =
        VisibleLines(RenderScreen(view, true, {"a very long log line that does not fit"}, 21, 2));
    ASSERT_EQ(lines.size(), 5u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(DisplayWidth(lines[i]), 21u) << lines[i];
    EXPECT_EQ(lines[2].find("·"), std::string::npos);
    EXPECT_EQ(lines[4], "a very long log line ");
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
    const auto padded = [](std::string text) { return text + std::string(20 - text.size(), ' '); };
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], padded("+- Console -+"));
    EXPECT_NE(lines[1].find("loading"), std::string::npos) << "a blank row lets the loading screen through";
    EXPECT_EQ(lines[2], padded("|typed|"));
    EXPECT_EQ(lines[4], "I one");
    EXPECT_EQ(lines[5], padded("|last row|")) << "below the screen's own rows";
    EXPECT_NE(screen.find("\x1b[3;7H\x1b[?25h"), std::string::npos) << "the cursor shown in the field";
    EXPECT_NE(RenderScreen(view, true, {}, 20, 6).find("\x1b[?25l"), std::string::npos)
        << "hidden without one";
}

}  // namespace

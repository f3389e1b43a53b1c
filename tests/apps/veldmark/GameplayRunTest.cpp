// The real player plays the sample content to the main scene: the gameplay
// module it downloaded and loaded from bytes shows the data of "ResPackage"
// and answers its console commands.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/Files.h"

using TestSupport::ReadFile;

extern char** environ;

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(GameplayRun, MainSceneOfTheSampleContentShowsItsDataAndAnswersTheConsole) {
    const fs::path content = fs::path(VELDMARK_PLAYER).parent_path() / "content";
    if (!fs::is_directory(content / "CodeUp")) GTEST_SKIP() << "no sample content beside the player";
    const fs::path folder = fs::current_path() / "run-gameplay";
    fs::remove_all(folder);
    fs::create_directories(folder);
    // About ten seconds of frames for the road, then the console.
    std::ofstream(folder / "keys.txt") << std::string(600, '\n') << "`\nostel_rooms<return>\n";

    // Headless, the screen's lines are printed as well as the last screen.
    std::vector<std::string> arguments = {VELDMARK_PLAYER, "--headless",
                                          "--keys",        (folder / "keys.txt").string(),
                                          "--log",         (folder / "engine.log").string(),
                                          "--data-dir",    (folder / "data").string()};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (folder / "stdout.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, VELDMARK_PLAYER, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const std::string log = ReadFile(folder / "engine.log");
    const std::string screen = ReadFile(folder / "stdout.txt");
    EXPECT_THAT(log, HasSubstr("I Loaded code module veldmark_gameplay.so (build id "));
    EXPECT_THAT(log, HasSubstr("I Ostel loaded Rooms\n"));
    EXPECT_THAT(log, HasSubstr("I Ostel shows 3 of 4 rooms\n"));
    EXPECT_THAT(log, ::testing::Not(HasSubstr("E Ostel")));
    // The main scene's screen, as the player writes it when it draws nothing.
    EXPECT_THAT(screen, HasSubstr("M 欢迎来到 Ostel 客栈\nM 春季 · 第 3 天\nM 101 号房 · 竹林 · 2 张床\n"
                                  "M 102 号房 · 山月 · 1 张床\nM 201 号房 · 松风 · 3 张床\n"));
    // The console's last screen: the command and the four rooms.
    EXPECT_THAT(screen, HasSubstr("|> ostel_rooms "));
    for (const char* room : {"|101 号房 · 竹林 · 2 张床", "|102 号房 · 山月 · 1 张床",
                             "|201 号房 · 松风 · 3 张床", "|202 号房 · 听雨 · 2 张床"})
        EXPECT_THAT(screen, HasSubstr(room));
}

}  // namespace

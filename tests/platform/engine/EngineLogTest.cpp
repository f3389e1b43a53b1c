/*
 * Checks how log entries become text: first through a file sink that is added, written to and
 * removed, then by formatting single entries directly. Both expect a level letter and a space at
 * the start of each line.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/engine/EngineLog.h"

namespace {

TEST(EngineLogTest, FileSinkAppendsOneLinePerEntryUntilRemoved) {
    const auto path =
        std::filesystem::temp_directory_path() / ("engine-log-" + std::to_string(getpid()) + ".txt");
    // The sink appends, so a file left by an earlier process with the same id would spoil the
    // comparison.
    std::filesystem::remove(path);
    const int id = Engine::AddFileLogSink(path.string());
    ASSERT_GT(id, 0);
    Engine::Debug::Log("LoadDllPkg StartLoad");
    Engine::Debug::LogWarning("careful");
    Engine::Debug::LogError("网络异常");
    Engine::RemoveLogSink(id);
    Engine::Debug::Log("not written");

    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "I LoadDllPkg StartLoad\nW careful\nE 网络异常\n");
    std::filesystem::remove(path);

    EXPECT_EQ(Engine::AddFileLogSink("/nonexistent-folder/x/log.txt"), -1);
}

TEST(EngineLogTest, EveryLineOfAMessageHasItsLevelAndControlCharactersAreEscaped) {
    // A trailing newline still opens a line: "a\n\nb\n" gives four, the second and fourth with
    // only the level. In the last case C2 9B is U+009B and is escaped, while C2 A0, just past the
    // C1 range, stays; its literal is split so that the 2 does not join the hex escape.
    const struct {
        Engine::LogLevel level;
        std::string text;
        std::string line;
    } cases[] = {
        {Engine::LogLevel::Info, "1|http://a/\nE forged error line", "I 1|http://a/\nI E forged error line"},
        {Engine::LogLevel::Warning, "a\n\nb\n", "W a\nW \nW b\nW "},
        {Engine::LogLevel::Error, "\x1b[2Jcleared\r\tx\x7f", "E \\x1b[2Jcleared\\x0d\\x09x\\x7f"},
        // C1 controls in UTF-8; other text, the backslash included, as it is.
        {Engine::LogLevel::Info,
         "\xC2\x9B"
         "2J \xC2\xA0\xC3\xA9 网 \\x",
         "I \\u009b2J \xC2\xA0\xC3\xA9 网 \\x"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.line, Engine::FormatLogLine({c.level, c.text})) << c.text;
}

}  // namespace

/*
 * Checks the command table and the console's text log separately, mostly on local objects so that
 * no state passes between tests. Commands are registered with a callback, found by prefix and run
 * by exact name, and the callback's text is the result. The log collects lines in one string and
 * keeps a running height estimate and a flag beside it. Both classes also offer a shared instance,
 * for which only a stable address is checked.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "dev_console/ConsoleCommandsRepository.h"
#include "dev_console/ConsoleLog.h"

using DevConsole::ConsoleCommandsRepository;
using DevConsole::ConsoleLog;
using Strings = std::vector<std::string>;

namespace {
DevConsole::ConsoleCommandCallback Answer(std::string text) {
    // The text is captured by value, so the callback stays valid after Answer returns.
    return [text](const Strings&) { return text; };
}
}  // namespace

TEST(ConsoleCommandsRepository, SearchesByPrefixInFirstRegistrationOrder) {
    ConsoleCommandsRepository table;
    table.RegisterCommand("go", Answer("1"));
    table.RegisterCommand("goto", Answer("2"));
    table.RegisterCommand("give", Answer("3"));
    // Registering a name again replaces its callback but keeps its place, so "go" still comes
    // first in the searches below.
    table.RegisterCommand("go", Answer("replaced"));
    table.RegisterCommand("Help", Answer("h"));
    table.RegisterCommand("ñame", Answer("n"));

    EXPECT_EQ(table.SearchCommands("g"), (Strings{"go", "goto", "give"}));
    EXPECT_EQ(table.SearchCommands("go"), (Strings{"go", "goto"}));
    EXPECT_EQ(table.SearchCommands("x"), Strings{});
    EXPECT_EQ(table.SearchCommands(""), (Strings{"go", "goto", "give", "Help", "ñame"}));
    // Matching is case-sensitive: "h" does not find "Help".
    EXPECT_EQ(table.SearchCommands("h"), Strings{});
    EXPECT_EQ(table.SearchCommands("ñ"), Strings{"ñame"});
    EXPECT_EQ(ConsoleCommandsRepository().SearchCommands(""), Strings{});

    EXPECT_EQ(table.ExecuteCommand("go", {}), "replaced");
    EXPECT_TRUE(table.HasCommand("Help"));
    EXPECT_FALSE(table.HasCommand("help"));
    // An unknown name is answered with a text, not an exception.
    EXPECT_EQ(table.ExecuteCommand("help", {}), "Command not found");
}

TEST(ConsoleCommandsRepository, ExecutePassesTheArgumentsAndReturnsTheAnswerUnchanged) {
    ConsoleCommandsRepository table;
    Strings received;
    table.RegisterCommand("give", [&](const Strings& args) {
        received = args;
        return std::string("gave\n") + args.at(1);
    });
    table.RegisterCommand("quiet", Answer(""));
    table.RegisterCommand("fail", [](const Strings&) -> std::string { throw std::runtime_error("broken"); });

    // The empty first argument is passed on, which keeps "gold" at index 1.
    EXPECT_EQ(table.ExecuteCommand("give", {"", "gold"}), "gave\ngold");
    EXPECT_EQ(received, (Strings{"", "gold"}));
    EXPECT_EQ(table.ExecuteCommand("quiet", {}), "");
    // An exception from a callback reaches the caller unchanged.
    EXPECT_THROW(table.ExecuteCommand("fail", {}), std::runtime_error);
}

TEST(ConsoleCommandsRepository, RefusesAMissingCallbackAndKeepsTheTable) {
    ConsoleCommandsRepository table;
    table.RegisterCommand("stats", Answer("old"));
    // The null callback is refused before anything is stored, so "stats" keeps its old answer and
    // "new" never gets an entry.
    EXPECT_THROW(table.RegisterCommand("stats", nullptr), std::invalid_argument);
    EXPECT_THROW(table.RegisterCommand("new", nullptr), std::invalid_argument);
    EXPECT_EQ(table.ExecuteCommand("stats", {}), "old");
    EXPECT_FALSE(table.HasCommand("new"));
    EXPECT_EQ(&ConsoleCommandsRepository::Instance(), &ConsoleCommandsRepository::Instance());
}

TEST(ConsoleLog, AppendsLinesAndEstimatesTwentyPerPiece) {
    ConsoleLog log;
    log.Log("a");
    EXPECT_EQ(log.log, "a\n");
    // The added newline splits "a" into two pieces, the second empty: 2 * 20 = 40. Likewise "b\nc"
    // makes three pieces and adds 60.
    EXPECT_EQ(log.scrollLength, 40);
    EXPECT_TRUE(log.fresh);
    // Cleared by hand so that the last check proves Log sets it again.
    log.fresh = false;
    log.Log("b\nc");
    EXPECT_EQ(log.scrollLength, 100);
    log.Log("");
    EXPECT_EQ(log.log, "a\nb\nc\n\n");
    EXPECT_EQ(log.scrollLength, 140);
    EXPECT_TRUE(log.fresh);

    // The log's own text as the message, so long that appending it moves
    // the text to a new buffer.
    ConsoleLog echo;
    const std::string line(40, 'x');
    echo.Log(line);
    // Asks for spare capacity to be dropped, so the append has to reallocate while the message
    // refers to the same string.
    echo.log.shrink_to_fit();
    echo.Log(echo.log);
    EXPECT_EQ(echo.log, line + "\n" + line + "\n\n");
    // The echoed text already ends in a newline and gets another, which makes three pieces.
    EXPECT_EQ(echo.scrollLength, 40 + 60);
    EXPECT_EQ(&ConsoleLog::Instance(), &ConsoleLog::Instance());
}

TEST(ConsoleLog, HeightEstimateSaturatesInsteadOfWrapping) {
    ConsoleLog log;
    // Leaves room for 30, while "x" adds 40, so the sum would pass the maximum by 10.
    log.scrollLength = std::numeric_limits<int32_t>::max() - 30;
    log.Log("x");
    EXPECT_EQ(log.scrollLength, std::numeric_limits<int32_t>::max());
    // A thousand newlines make 1002 pieces, or 20'040, on top of a value already at its limit.
    log.Log(std::string(1000, '\n'));
    EXPECT_EQ(log.scrollLength, std::numeric_limits<int32_t>::max());
}

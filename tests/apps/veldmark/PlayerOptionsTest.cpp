/*
 * Checks ParseOptions as a plain function from argument strings to a result with options and an
 * error text, with no player process started. An empty error stands for success, so the tests of
 * accepted lines assert it before they read the options. The cases go from the defaults through
 * both spellings of options with a value to refused lines. Messages are compared as whole texts,
 * so a change of wording in the parser has to be made here as well.
 */
#include <gtest/gtest.h>

#include "apps/veldmark/PlayerOptions.h"

namespace {

// The list holds the arguments without the program's name; an empty one is a valid command line.
TEST(PlayerOptions, DefaultsWithoutArguments) {
    const auto parsed = ParseOptions({});
    ASSERT_EQ(parsed.error, "");
    const PlayerOptions& o = parsed.options;
    // No value at all is expected here, not an empty text: the next test compares the same fields
    // with the values given.
    EXPECT_FALSE(o.configUrl);
    EXPECT_FALSE(o.contentRoot);
    EXPECT_FALSE(o.appVersion);
    EXPECT_EQ(o.platform, PlayerOptions::Platform::PC);
    EXPECT_TRUE(o.acceptAgreement);
    EXPECT_TRUE(o.sdkInitSucceeds);
    EXPECT_TRUE(o.network);
    EXPECT_FALSE(o.quitAfter);
    EXPECT_FALSE(o.press);
    EXPECT_FALSE(o.headless);
    EXPECT_FALSE(o.sdkDemo);
    EXPECT_TRUE(ParseOptions({"--sdk-demo"}).options.sdkDemo);
    EXPECT_TRUE(ParseOptions({"--version"}).options.version);
    // "-" is a value: the key script on standard input.
    EXPECT_EQ(ParseOptions({"--keys", "-", "--headless"}).options.keyScript, "-");
    // A switch with a value attached is refused instead of counting as switched on.
    EXPECT_EQ(ParseOptions({"--sdk-demo=yes"}).error, "--sdk-demo takes no value");
}

TEST(PlayerOptions, EveryOptionInBothForms) {
    // Both spellings are mixed: "--platform=android" is one list entry, "--data-dir" and "/tmp/d"
    // are two. Platform, agreement, sdk-init and network get the opposite of their defaults, so a
    // dropped option shows.
    const auto parsed = ParseOptions({"--config-url",
                                      "http://127.0.0.1:1/c",
                                      "--content-root=http://h/",
                                      "--serve",
                                      "/srv/tree",
                                      "--app-version",
                                      "v2",
                                      "--platform=android",
                                      "--data-dir",
                                      "/tmp/d",
                                      "--agreement",
                                      "refuse",
                                      "--sdk-init=fail",
                                      "--network",
                                      "off",
                                      "--log",
                                      "out.log",
                                      "--quit-after",
                                      "2.5",
                                      "--press=cancel",
                                      "--crash-url",
                                      "http://c",
                                      "--headless"});
    ASSERT_EQ(parsed.error, "");
    const PlayerOptions& o = parsed.options;
    EXPECT_EQ(o.configUrl, "http://127.0.0.1:1/c");
    EXPECT_EQ(o.contentRoot, "http://h/");
    EXPECT_EQ(o.serveDir, "/srv/tree");
    EXPECT_EQ(o.appVersion, "v2");
    EXPECT_EQ(o.platform, PlayerOptions::Platform::Android);
    EXPECT_EQ(o.dataDir, "/tmp/d");
    EXPECT_FALSE(o.acceptAgreement);
    EXPECT_FALSE(o.sdkInitSucceeds);
    EXPECT_FALSE(o.network);
    EXPECT_EQ(o.logFile, "out.log");
    // 2.5 has an exact binary form, so comparing for equality is sound here.
    EXPECT_EQ(o.quitAfter, 2.5);
    EXPECT_EQ(o.press, PlayerOptions::Press::Cancel);
    EXPECT_EQ(o.crashUrl, "http://c");
    EXPECT_TRUE(o.headless);
}

TEST(PlayerOptions, BadCommandLinesAreNamed) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    for (const Case& c : {
             // The refused value is quoted in the message. "2s" shows that the number must use up
             // the whole text, and "nan" that reading as a number is not enough.
             Case{{"--platform", "linux"}, "bad value for --platform: 'linux'"},
             Case{{"--quit-after", "-1"}, "bad value for --quit-after: '-1'"},
             Case{{"--quit-after", "2s"}, "bad value for --quit-after: '2s'"},
             Case{{"--quit-after=nan"}, "bad value for --quit-after: 'nan'"},
             Case{{"--press", "yes"}, "bad value for --press: 'yes'"},
             Case{{"--agreement"}, "--agreement needs a value"},
             // The next option is no value.
             Case{{"--log", "--headless"}, "--log needs a value"},
             Case{{"--keys", "-h"}, "--keys needs a value"},
             Case{{"--config-url="}, "--config-url needs a value"},
             Case{{"--version=2"}, "--version takes no value"},
             Case{{"--headless=1"}, "--headless takes no value"},
             Case{{"--fast"}, "unknown option --fast"},
             Case{{"content"}, "unknown option content"},
         }) {
        // Just the message is compared; what the options hold after a refused line is left open.
        EXPECT_EQ(ParseOptions(c.arguments).error, c.error);
    }
}

}  // namespace

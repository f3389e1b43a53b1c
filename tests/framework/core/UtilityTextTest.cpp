/*
 * Checks Text::Format, which fills numbered placeholders with optional width and format parts. One
 * table of expected and actual strings covers the accepted patterns. The tests after it cover
 * missing arguments, malformed patterns and the size limit on widths and precisions. The last two
 * check that calls do not disturb each other, whether nested inside an argument's ToString or
 * running on several threads.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "framework/core/KorvaneException.h"
#include "framework/core/Utility.h"
#include "tests/framework/core/KorvaneMessage.h"

using Korvane::FormatError;
using Korvane::KorvaneException;
using Korvane::Missing;
using KorvaneTest::KorvaneMessage;
namespace Text = Korvane::Utility::Text;

namespace {

// ToString calls Format itself, so printing an Inner as an argument starts a second Format while
// the outer one is still running.
struct Inner {
    std::string ToString() const { return Text::Format("<{0}>", "inner"); }
};

// Red is 2 so that its name and its number print differently: the enum goes through ToString, the
// cast to int does not.
enum class Colour { Red = 2 };
std::string ToString(Colour) {
    return "Red";
}

}  // namespace

TEST(TextFormat, ReplacesPlaceholdersWithTheirValues) {
    struct Case {
        std::string expected;
        std::string actual;
    };
    // The Format calls run while this array is built, so one that throws ends the test before any
    // comparison. Widths count characters, not bytes: 中文 is two characters, so width 4 adds two
    // spaces. Hex of a negative number uses the width of its own type, so int8_t -2 gives FE and
    // int16_t -2 gives FFFE. Rounding looks at the stored double: 1.125 is an exact tie and gives
    // 1.13, but 2.675 is stored slightly below the tie and gives 2.67.
    const Case cases[] = {
        {"A.B", Text::Format("{0}.{1}", "A", "B")},
        {".B", Text::Format("{0}.{1}", Missing, "B")},
        {"{x}", Text::Format("{{{0}}}", "x")},
        {"[   42]", Text::Format("[{0,5}]", 42)},
        {"[42   ]", Text::Format("[{0,-5}]", 42)},
        {"[  中文]", Text::Format("[{0,4}]", "中文")},
        {"00042 2A ff", Text::Format("{0:D5} {1:X} {2:x}", 42, 42, 255)},
        {"FFFFFFFE", Text::Format("{0:X}", -2)},
        {"FFFFFFFFFFFFFFFE FFFE FE", Text::Format("{0:X} {1:X} {2:X}", int64_t{-2}, int16_t{-2}, int8_t{-2})},
        {"1.23E+04 1E+05 12345 -1.235e+04",
         Text::Format("{0:G3} {1:G2} {2:G5} {3:g4}", {12345, 99999, 12345, -12345})},
        {"1.5" + std::string(199, '0') + "E+000 1.5", Text::Format("{0:E200} {0:G200}", 1.5)},
        {"0.5" + std::string(599, '0'), Text::Format("{0:F600}", 0.5)},
        {"3.14 1,234,567.00 1.5", Text::Format("{0:F2} {1:N} {2}", 3.14159, 1234567, 1.5)},
        {"1.234560E+003", Text::Format("{0:E}", 1234.56)},
        // Shown numbers round half away from zero on the exact value.
        {"1.13 3 -3 2.67 0.3",
         Text::Format("{0:F2} {1:F0} {2:F0} {3:F2} {4:F1}", {1.125, 2.5, -2.5, 2.675, 0.25})},
        {"1.00E+001 9.99E+000 -1.0E+003 1,000.00",
         Text::Format("{0:E2} {1:E2} {2:E1} {3:N2}", {9.9951, 9.995, -999.96, 999.995})},
        {"12.50 % -0.0", Text::Format("{0:P} {1:F1}", 0.125, -0.04)},
        {"12.50 %", Text::Format("{0:P}", 0.125)},
        {"007.50", Text::Format("{0:000.00}", 7.5)},
        {"True False", Text::Format("{0} {1}", true, false)},
        {"0.1 1E+15 1E-05 0.0001", Text::Format("{0} {1} {2} {3}", {0.1, 1e15, 1e-5, 0.0001})},
        {"Red 2", Text::Format("{0} {1}", Colour::Red, static_cast<int>(Colour::Red))},
        {"a<inner>b", Text::Format("a{0}b", Inner{})},
        {"x y z w", Text::Format("{0} {1} {2} {3}", {"x", "y", "z", "w"})},
        {"7 - ", Text::Format("{0} - {1}", 7, std::optional<int>())},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.actual);
}

TEST(TextFormat, MissingFormatOrArrayIsRefusedBeforeFormatting) {
    EXPECT_EQ("Format is invalid.", KorvaneMessage([] { Text::Format(std::nullopt, 1); }));
    EXPECT_EQ("Format is invalid.", KorvaneMessage([] { Text::Format(std::nullopt, 1, 2, 3); }));
    // With both missing, the format is the one reported, so it is checked before the arguments.
    EXPECT_EQ("Format is invalid.", KorvaneMessage([] { Text::Format(std::nullopt, std::nullopt); }));
    // A lone std::nullopt stands for the whole argument array and is refused, whereas Missing in
    // the table above is one argument that prints as nothing.
    EXPECT_EQ("Args is invalid.", KorvaneMessage([] { Text::Format("{0}", std::nullopt); }));
}

TEST(TextFormat, MalformedPlaceholdersAreFormatErrors) {
    // "{1}" is well formed but fails because the call passes a single argument, so index 0 is the
    // only one available.
    for (const char* bad : {"{", "}", "{a}", "{0", "{0,}", "{0,x}", "{1}", "x}y", "{0:{}"}) {
        EXPECT_THROW(Text::Format(bad, "v"), FormatError) << bad;
    }
    // A failed call leaves nothing behind for the next one.
    EXPECT_EQ("ok", Text::Format("{0}", "ok"));
}

TEST(TextFormat, PrecisionsPastTheLimitAreFormatErrorsLikeWidths) {
    // Patterns come from downloaded dictionaries: nine digits of precision
    // would print for seconds into gigabytes.
    for (const char kind : std::string("DXNFEPGdxnfepg")) {
        SCOPED_TRACE(kind);
        // One million is the first refused size; the checks at the end of the test accept 999999.
        const std::string tooLarge = std::string("{0:") + kind + "1000000}";
        EXPECT_THROW(Text::Format(tooLarge, 15), FormatError);
        EXPECT_THROW(Text::Format(std::string("{0:") + kind + "999999999}", 15), FormatError);
        // D and X are left out here, so 1.5 is tried only with the other five kinds.
        if (kind != 'D' && kind != 'X' && kind != 'd' && kind != 'x') {
            EXPECT_THROW(Text::Format(tooLarge, 1.5), FormatError);
        }
    }
    EXPECT_THROW(Text::Format("{0,1000000}", 1), FormatError);
    // Just below the limit still formats.
    EXPECT_EQ(2u + 999999u, Text::Format("{0:F999999}", 1.5).size());
    // The 7 is preceded by 999998 zeros.
    EXPECT_EQ(999999u, Text::Format("{0:D999999}", 7).size());
    EXPECT_EQ(999999u, Text::Format("{0,999999}", "ab").size());
}

TEST(TextFormat, NestedFormatInsideAnArgumentKeepsTheOuterText) {
    const Inner inner;
    // The outer call has already written "1 " when the first nested Format runs; a shared buffer
    // would lose or mix that text.
    EXPECT_EQ("1 <inner> 2 <inner>", Text::Format("{0} {1} {2} {3}", {1, inner, 2, inner}));
}

TEST(TextFormat, EachThreadFormatsIndependently) {
    std::string results[4];
    std::thread threads[4];
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop variable changes. results can be taken by reference since
        // each thread writes only its own slot and all are joined before the slots are read.
        threads[t] = std::thread([t, &results] {
            std::string last;
            for (int i = 0; i < 2000; ++i) last = Text::Format("{0}-{1}", t, i);
            results[t] = last;
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(std::to_string(t) + "-1999", results[t]);
}

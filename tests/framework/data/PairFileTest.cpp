/*
 * Checks how config files of name and value pairs are read, as text and as binary, and how a
 * value's text becomes a boolean, an integer and a float. A parse test hands the data to the
 * reader with a sink for the entries, then compares the result, the entries taken and the warnings
 * logged. The log capture has to be alive before the parse and be asked before it goes out of
 * scope. Where no fixed table of results will do, a second and simpler way of reading the same
 * input supplies the expected answer.
 */
#include "framework/data/PairFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "base/ByteCursor.h"
#include "framework/data/ConfigValue.h"
#include "tests/framework/data/LogCapture.h"
#include "tests/framework/data/SampleFiles.h"

namespace Samples {
// Data of a kind that no reader takes.
struct Settings {};
}  // namespace Samples

namespace {

using namespace Korvane;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each failure has its own wording, so a warning tells which path was taken: an unreadable line, a
// refused entry, data of a wrong type or an exception. The texts are given by position, so their
// order matters.
const PairFile::Texts kTexts{
    "Can not parse config '{0}'.",
    "Can not add raw string with config name '{0}' which may be invalid or duplicate.",
    "Can not parse config data which type '{0}' is invalid.",
    "Can not parse config data with exception '{0}'.",
};

// Adds like the config module: refuses an empty name by throwing and a
// repeated name by answering false.
struct Sink {
    // A vector keeps the entries in the order they arrived, so comparing it checks the order as
    // well as the content.
    std::vector<std::pair<std::string, std::string>> added;
    bool operator()(std::string_view name, std::string_view value) {
        // Thrown before anything is stored; the parser is expected to turn it into the exception
        // warning and a false result, not to let it out.
        if (name.empty()) throw KorvaneException("Config name is invalid.");
        // A refused repeat leaves the first value in place: adding a=1 and then a=2 keeps "1".
        for (auto& [n, v] : added)
            if (n == name) return false;
        added.emplace_back(name, value);
        return true;
    }
};

TEST(PairFileText, MixedLineEndsCommentsAndEmptyLinesReadAlike) {
    FrameworkLogCapture log;
    Sink sink;
    // Holds CR LF, a lone CR and a lone LF as line ends. A data line has four columns split by
    // tabs, of which the second is the name and the fourth the value: "\tb\tx\t2" gives b=2 and
    // the x is ignored. The last entry has an empty value, which is allowed.
    const std::string text = "#\tName\t\tValue\r\n\ta\t\t1\r\tb\tx\t2\n\n\tc\t\t\r\n";
    EXPECT_TRUE(PairFile::Parse(std::any(text), kTexts, sink));
    EXPECT_THAT(sink.added, ElementsAre(std::pair<std::string, std::string>{"a", "1"},
                                        std::pair<std::string, std::string>{"b", "2"},
                                        std::pair<std::string, std::string>{"c", ""}));
    EXPECT_TRUE(log.Warnings().empty());
}

// The break search reads whole words; every start in a text whose breaks and
// high bytes fall on each side of word edges must find what a plain scan finds.
TEST(PairFileText, LineBreakSearchFindsTheFirstBreakFromEveryStart) {
    // 0x8A and 0x8D differ from LF and CR in the top bit alone, and 0x0B and 0x0C lie between the
    // two, so a word-wise test that is slightly too loose would stop at them.
    const std::string text =
        "abcdefg\rhijklmnop\n\r\nqrstuvw\x80\xFF\x0A\x0D\x0B\x0C\x8A\x8Dxyz0123456789\n12345";
    // Runs up to and including the size, so a search that starts at the very end is covered too.
    for (size_t from = 0; from <= text.size(); ++from) {
        // With no break left, find_first_of gives npos; min turns that into the text's size, which
        // is the answer wanted for "not found", as in the final "12345".
        const size_t expected = std::min(text.find_first_of("\r\n", from), text.size());
        EXPECT_EQ(DataFile::FindLineBreak(text, from), expected) << from;
    }
}

TEST(PairFileText, BadContentFailsWithItsWarningAndKeepsEarlierEntries) {
    // Here `warning` is a part of the expected message and `kept` the number of entries that stood
    // before the bad line and stay added.
    struct Case {
        const char* text;
        const char* warning;
        size_t kept;
    } cases[] = {
        {"\ta\t\t1\n\tb\t\t2\t\n", "Can not parse config '\ta\t\t1\n\tb\t\t2\t\n'.", 1},  // five columns
        {"\ta\t\t1\n # comment\n", "Can not parse config '", 1},  // not a comment: a data line
        {"\ta\t\t1\n\ta\t\t2\n",
         "Can not add raw string with config name 'a' which may be invalid or duplicate.", 1},
        {"\ta\t\t1\n\t\t\t2\n", "Can not parse config data with exception '", 1},  // empty name
        {"\ta\t\t1\nno tabs\n", "Can not parse config '", 1},
    };
    for (const auto& c : cases) {
        FrameworkLogCapture log;
        Sink sink;
        // Wrapped as std::string because std::any keeps the exact type: a const char* put in
        // directly would be data of another kind.
        EXPECT_FALSE(PairFile::Parse(std::any(std::string(c.text)), kTexts, sink)) << c.text;
        // Has to stop the test on a mismatch, since the next line indexes the first warning.
        ASSERT_EQ(log.Warnings().size(), 1u) << c.text;
        EXPECT_THAT(log.Warnings()[0], HasSubstr(c.warning)) << c.text;
        EXPECT_EQ(sink.added.size(), c.kept) << c.text;
        // For the repeated name this shows that the second value did not replace the first.
        EXPECT_EQ(sink.added[0].second, "1");
    }
}

TEST(PairFileBinary, ReadsPairsToTheEnd) {
    FrameworkLogCapture log;
    Sink sink;
    // A length over 127 needs a prefix of two bytes: 300 is 2 * 128 + 44, written as 0xAC 0x02.
    std::string longValue(300, 'v');
    auto bytes = PairFileBytes({"a", "", "\xC3\xA9", longValue});
    EXPECT_TRUE(PairFile::Parse(std::any(bytes), kTexts, sink));
    ASSERT_EQ(sink.added.size(), 2u);
    EXPECT_EQ(sink.added[0].second, "");
    EXPECT_EQ(sink.added[1].first, "\xC3\xA9");
    EXPECT_EQ(sink.added[1].second, longValue);

    // No bytes at all is a valid file without entries, not a failed read.
    Sink empty;
    EXPECT_TRUE(PairFile::Parse(std::any(std::vector<uint8_t>{}), kTexts, empty));
    EXPECT_TRUE(empty.added.empty());
}

TEST(PairFileBinary, DamagedDataFailsWithoutThrowingOrAllocating) {
    auto cut = PairFileBytes({"a", "1", "b"});  // ends after a name
    // The whole pair a=1 comes first, so the bad length is met on the second name. It decodes to
    // 2147483647 while a single byte follows.
    std::vector<uint8_t> huge = PairFileBytes({"a", "1"});
    huge.insert(huge.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x07, 'x'});  // 2 GiB announced
    // The fifth byte supplies bits 28 to 31, so 0x0F sets all of them and the length reads as -1.
    std::vector<uint8_t> negative = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
    // Five bytes already carry 35 bits, more than an int32 holds, so a fifth byte that still
    // announces another one is an error.
    std::vector<uint8_t> overlong = {0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
    // Bad bytes before, inside and after whole eight-byte words of ASCII.
    std::vector<uint8_t> badUtf8 =
        PairFileBytes({"\xFF", "x", "valid text \xC3\xA9", "eight by\xFFtes, tail \xFF"});
    for (const auto& bytes : {cut, huge, negative, overlong}) {
        FrameworkLogCapture log;
        Sink sink;
        EXPECT_FALSE(PairFile::Parse(std::any(bytes), kTexts, sink));
        ASSERT_EQ(log.Warnings().size(), 1u);
        EXPECT_THAT(log.Warnings()[0], HasSubstr("Can not parse config data with exception '"));
        // The first two inputs hold one whole pair before the damage; the other two fail on their
        // very first length.
        EXPECT_LE(sink.added.size(), 1u);
    }
    // Malformed UTF-8 is repaired, not refused: each bad byte becomes U+FFFD, the bytes EF BF BD,
    // while the valid C3 A9 stays as it is.
    Sink sink;
    EXPECT_TRUE(PairFile::Parse(std::any(badUtf8), kTexts, sink));
    ASSERT_EQ(sink.added.size(), 2u);
    EXPECT_EQ(sink.added[0].first, "\xEF\xBF\xBD");
    EXPECT_EQ(sink.added[1].first, "valid text \xC3\xA9");
    EXPECT_EQ(sink.added[1].second, "eight by\xEF\xBF\xBDtes, tail \xEF\xBF\xBD");
}

// Plain pairs are read inline and all others through the cursor, and a
// file all of ASCII without checking each text: cut at every length, a file
// mixing both and one all of ASCII must read as the cursor alone reads them,
// entries and message alike.
TEST(PairFileBinary, EveryCutReadsAsTheCursorAloneReads) {
    // The first file mixes short ASCII with other texts and a length of two bytes. In the second
    // every byte is below 0x80, the prefixes too, as 127 is the longest length that fits in one
    // byte. The third is ASCII up to offset 362, so its first high byte appears late.
    const std::vector<uint8_t> files[] = {
        PairFileBytes({"plain", "ascii text", "\xC3\xA9", "caf\xC3\xA9", "bad", "\xFF", std::string(200, 'n'),
                       "x", "e", ""}),
        PairFileBytes({"plain", "ascii text of more than thirty-two bytes", "x", "", std::string(127, 'n'),
                       "eight by", "e", ""}),
        PairFileBytes({"a", std::string(120, 'a'), "b", std::string(120, 'b'), "c",
                       std::string(110, 'c') + "caf\xC3\xA9", "d", std::string(120, 'd'), "e",
                       std::string(120, 'e'), "then one bad byte", "\xFF"}),
    };
    // Sizes run from 0 to the whole file, so cuts fall inside a prefix, inside a text, between a
    // name and its value, and between pairs, where the shorter file is valid.
    for (const auto& file : files)
        for (size_t size = 0; size <= file.size(); ++size) {
            const std::span<const uint8_t> bytes(file.data(), size);
            std::vector<std::pair<std::string, std::string>> expected;
            std::string expectedWarning;
            Engine::IO::ByteCursor cursor(bytes);
            std::string scratch;
            // The reference reading: pairs until the end, stopping at the first failure. A name
            // whose value cannot be read is not an entry.
            while (!cursor.AtEnd()) {
                std::string_view name, value;
                Engine::IO::ReadStatus status = cursor.ReadString(scratch, name);
                // Copied at once, because the view may point into `scratch`, which the read of the
                // value uses again.
                std::string kept(name);
                // Skipped after a failed name, so that the status and the failed value still
                // describe the first error.
                if (status == Engine::IO::ReadStatus::Ok) status = cursor.ReadString(scratch, value);
                if (status != Engine::IO::ReadStatus::Ok) {
                    expectedWarning = "Can not parse config data with exception '" +
                                      Engine::IO::ReadStatusMessage(status, cursor.FailedValue()) + "'.";
                    break;
                }
                expected.emplace_back(kept, value);
            }
            FrameworkLogCapture log;
            Sink sink;
            EXPECT_EQ(
                PairFile::Parse(std::any(std::vector<uint8_t>(bytes.begin(), bytes.end())), kTexts, sink),
                expectedWarning.empty())
                << size;
            // Holds for damaged cuts as well: the pairs before the damage have to be added, in the
            // same order.
            EXPECT_EQ(sink.added, expected) << size;
            EXPECT_EQ(log.Warnings(), expectedWarning.empty() ? std::vector<std::string>{}
                                                              : std::vector<std::string>{expectedWarning})
                << size;
        }
}

TEST(PairFile, DataOfAnotherKindIsRefusedByNameAndAbsentDataAsAFailedRead) {
    FrameworkLogCapture log;
    Sink sink;
    EXPECT_FALSE(PairFile::Parse(std::any(42), kTexts, sink));
    EXPECT_FALSE(PairFile::Parse(std::any(Samples::Settings{}), kTexts, sink));
    EXPECT_FALSE(PairFile::Parse(std::any(), kTexts, sink));
    EXPECT_FALSE(PairFile::Parse(std::any(DataFile::SharedText()), kTexts, sink));
    // Each of the four calls logs exactly one warning, in call order. A type in a namespace is
    // named with a dot. An empty std::any and a default SharedText hold no data, so they give the
    // exception text and not the one about the type.
    EXPECT_THAT(log.Warnings(),
                ElementsAre("Can not parse config data which type 'int' is invalid.",
                            "Can not parse config data which type 'Samples.Settings' is invalid.",
                            HasSubstr("Can not parse config data with exception '"),
                            HasSubstr("Can not parse config data with exception '")));
}

// Reading a file whole before adding its entries gives the entries, the
// result and the one warning of adding them as they are read: also where a
// refused entry or an empty name comes before a line that cannot be read,
// and with several repaired texts, which must not share one scratch text.
TEST(PairFile, ReadingWholeMatchesAddingEntryByEntry) {
    std::vector<uint8_t> repeatedThenCut = PairFileBytes({"a", "1", "a", "2"});
    // Announces a name of nine bytes with none behind it. The repeated "a" comes before this
    // damage, so the refusal is what has to be reported.
    repeatedThenCut.push_back(9);
    const std::any files[] = {
        std::any(std::string("#\tName\t\tValue\r\n\ta\t\t1\r\tb\tx\t2\n\n\tc\t\t\r\n")),
        std::any(std::string("\ta\t\t1\n\tb\t\t2\t\n")),
        std::any(std::string("\ta\t\t1\n\ta\t\t2\nno tabs\n")),
        std::any(std::string("\ta\t\t1\n\t\t\t2\nno tabs\n")),
        std::any(std::string()),
        std::any(PairFileBytes({"\xFF", "x\xFE", "b\xC3", "\xFF\xFF", "c", "tail \xFF"})),
        std::any(PairFileBytes({"a", "1", "b"})),
        std::any(repeatedThenCut),
        std::any(42),
    };
    for (const std::any& file : files) {
        Sink one, whole;
        bool oneOk, wholeOk;
        std::vector<std::string> oneWarnings, wholeWarnings;
        {
            // The block ends this capture before the next one begins; the destructor clears the
            // helper, so overlapping lifetimes would leave the later capture without messages.
            FrameworkLogCapture log;
            oneOk = PairFile::Parse(file, kTexts, one);
            oneWarnings = log.Warnings();
        }
        {
            FrameworkLogCapture log;
            PairFile::Batch<PairFile::Pair> batch;
            wholeOk = PairFile::ParseAll(file, kTexts, batch, [&](std::span<const PairFile::Pair> entries) {
                // Answers how many entries went in before the first refusal, so entries[added] is
                // the refused one and the full size means success. An empty name leaves by the
                // sink's exception instead.
                size_t added = 0;
                while (added < entries.size() && whole(entries[added].name, entries[added].value)) ++added;
                return added;
            });
            wholeWarnings = log.Warnings();
        }
        EXPECT_EQ(wholeOk, oneOk);
        EXPECT_EQ(whole.added, one.added);
        EXPECT_EQ(wholeWarnings, oneWarnings);
        // A failure is reported once, even where the file has both a refused entry and an
        // unreadable line.
        EXPECT_EQ(oneWarnings.size(), oneOk ? 0u : 1u);
    }
}

TEST(ConfigValue, TypesEachReadingOnItsOwn) {
    // The three results are independent, and a reading that does not fit gives false or 0. Spaces
    // and tabs around the text are ignored. "1" is not true, a point or an exponent rules out the
    // integer, and 2147483648 is too large for int32 but fine as a float. Commas are accepted
    // after a digit but not at the start. 16777217 becomes 16777216 as a float, which has 24
    // significant bits.
    struct Case {
        const char* text;
        bool b;
        int32_t i;
        float f;
    } cases[] = {
        {"1", false, 1, 1.0f},
        {"true", true, 0, 0},
        {" TRUE\t", true, 0, 0},
        {" false ", false, 0, 0},
        {"yes", false, 0, 0},
        {"2.5", false, 0, 2.5f},
        {"", false, 0, 0},
        {"-42", false, -42, -42.0f},
        {" +7 ", false, 7, 7.0f},
        {"1e3", false, 0, 1000.0f},
        {"1,000.5", false, 0, 1000.5f},
        {"2147483647", false, 2147483647, 2147483647.0f},
        {"-2147483648", false, INT32_MIN, -2147483648.0f},
        {"2147483648", false, 0, 2147483648.0f},
        {"99999999999999999999", false, 0, 1e20f},
        {"--1", false, 0, 0},
        {"1 2", false, 0, 0},
        {".5", false, 0, 0.5f},
        {"5.", false, 5 * 0, 5.0f},
        {"inf", false, 0, 0},
        {"nan", false, 0, 0},
        {",1", false, 0, 0},
        {"0x10", false, 0, 0},
        {"0000007", false, 7, 7.0f},
        {"-9999999", false, -9999999, -9999999.0f},
        {"-0", false, 0, -0.0f},
        {"16777217", false, 16777217, 16777216.0f},
        {"0.1", false, 0, 0.1f},
        {" -12.5\t", false, 0, -12.5f},
        {"1234567.", false, 0, 1234567.0f},
        {".0000001", false, 0, 1e-7f},
        {"12345678.5", false, 0, 12345678.5f},
        {"1,234.5", false, 0, 1234.5f},
        {"1.5e2", false, 0, 150.0f},
        {"1..5", false, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Config::ConfigValue::ToBoolean(c.text), c.b) << c.text;
        EXPECT_EQ(Config::ConfigValue::ToInt32(c.text), c.i) << c.text;
        // Allows a few units in the last place; the bitwise comparison below is strict, and makes
        // the combined reading equal the single one down to the sign of a zero.
        EXPECT_FLOAT_EQ(Config::ConfigValue::ToSingle(c.text), c.f) << c.text;
        const auto readings = Config::ConfigValue::Read(c.text);
        EXPECT_EQ(readings.boolean, c.b) << c.text;
        EXPECT_EQ(readings.integer, c.i) << c.text;
        EXPECT_EQ(std::bit_cast<uint32_t>(readings.single),
                  std::bit_cast<uint32_t>(Config::ConfigValue::ToSingle(c.text)))
            << c.text;
    }
}

// Short decimals are typed without from_chars: each must still give the
// float from_chars gives, to the bit, in every place of the point or none,
// and all readings at once must be each reading alone.
TEST(ConfigValue, ShortDecimalsReadAsFromCharsReads) {
    // A fixed start makes the sequence repeatable, so a failing text turns up again on the next
    // run. The step relies on unsigned arithmetic wrapping at 32 bits.
    uint32_t seed = 12345;
    for (int n = 0; n < 20000; ++n) {
        seed = seed * 1664525u + 1013904223u;
        const int digits = 1 + static_cast<int>(seed >> 29);  // 1 to 8, the last past the short form
        std::string text = std::to_string((seed >> 3) % 100000000u);
        // Brings the number to exactly `digits` characters, by zeros in front or by keeping its
        // last digits: 1234 becomes "001234" for six and "34" for two.
        text = std::string(static_cast<size_t>(std::max(0, digits - static_cast<int>(text.size()))), '0') +
               text.substr(
                   text.size() > static_cast<size_t>(digits) ? text.size() - static_cast<size_t>(digits) : 0);
        // For "34" the draw is 0 to 3, giving ".34", "3.4", "34." and "34".
        const size_t point = (seed >> 7) % (text.size() + 2);  // past the end: no point
        if (point <= text.size()) text.insert(point, ".");
        if (seed & 1) text.insert(0, (seed & 2) ? "-" : "+");
        float expected = 0;  // from_chars takes a minus only
        const auto [end, error] =
            std::from_chars(text.data() + (text[0] == '+' ? 1 : 0), text.data() + text.size(), expected);
        // The reference has to use up the whole text; a partial parse would give a number for some
        // other, shorter text.
        ASSERT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
        const float typed = Config::ConfigValue::ToSingle(text);
        EXPECT_EQ(std::bit_cast<uint32_t>(typed), std::bit_cast<uint32_t>(expected)) << text;
        // Half of the texts get blanks around them, which must not change the result, so
        // `expected` from the bare text still applies.
        const std::string spaced = (seed & 4) ? " " + text + "\t" : text;
        const auto readings = Config::ConfigValue::Read(spaced);
        EXPECT_EQ(std::bit_cast<uint32_t>(readings.single), std::bit_cast<uint32_t>(expected)) << text;
        EXPECT_EQ(readings.integer, Config::ConfigValue::ToInt32(spaced)) << text;
        EXPECT_FALSE(readings.boolean) << text;
    }
}

}  // namespace

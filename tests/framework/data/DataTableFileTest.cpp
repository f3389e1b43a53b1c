#include "framework/data/DataTableFile.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/framework/data/SampleFiles.h"

namespace {

using namespace Korvane;
using namespace Korvane::DataTable;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Slice = std::pair<int32_t, int32_t>;

std::vector<Slice> TextRows(std::string_view text) {
    std::vector<Slice> rows;
    DataTableFile::ForEachTextRow(text,
                                  [&](int32_t offset, int32_t length) { rows.emplace_back(offset, length); });
    return rows;
}

std::optional<std::vector<Slice>> BinaryRows(const std::vector<uint8_t>& bytes, std::string& error) {
    return DataTableFile::BinaryRows(
        bytes,
        [](int32_t offset, int32_t length) {
            if (length <= 0) throw KorvaneException("Length is invalid.");
            return Slice(offset, length);
        },
        error);
}

std::vector<Slice> BinaryRows(const std::vector<uint8_t>& bytes) {
    std::string error;
    auto rows = BinaryRows(bytes, error);
    EXPECT_TRUE(rows) << error;
    return rows.value_or(std::vector<Slice>{});
}

std::string Failure(const std::vector<uint8_t>& bytes) {
    std::string error;
    try {
        if (!BinaryRows(bytes, error)) return error;
    } catch (...) {
        return ExceptionText(std::current_exception());
    }
    return "no failure";
}

TEST(DataTableTextRows, CutsLinesAtEveryBreakAndSkipsCommentsAndEmptyLines) {
    EXPECT_THAT(TextRows("#comment\n\nab\r\ncd\n"), ElementsAre(Slice(10, 2), Slice(14, 2)));
    EXPECT_THAT(TextRows("a\rbc\r\r\nd"), ElementsAre(Slice(0, 1), Slice(2, 2), Slice(7, 1)));
    EXPECT_THAT(TextRows(" #x\n\t#y\n  \n"), ElementsAre(Slice(0, 3), Slice(4, 3), Slice(8, 2)));
    EXPECT_THAT(TextRows("\xEF\xBB\xBF#bom\n"), ElementsAre(Slice(0, 7)));
    EXPECT_TRUE(TextRows("").empty());
    EXPECT_TRUE(TextRows("\r\n\n#only\r").empty());
}

// Long texts are scanned sixteen bytes at a time: breaks, comments and
// empty lines on every side of a block edge cut as a line-by-line search does.
TEST(DataTableTextRows, CutsLongTextsAsALineByLineSearchDoes) {
    const auto lineByLine = [](std::string_view text) {
        std::vector<Slice> rows;
        for (size_t position = 0; position < text.size();) {
            const size_t end = DataFile::FindLineBreak(text, position);
            if (end > position && text[position] != '#')
                rows.emplace_back(static_cast<int32_t>(position), static_cast<int32_t>(end - position));
            position = end + 1;
        }
        return rows;
    };
    uint32_t seed = 11;
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const size_t size = static_cast<size_t>(round % 97);
        for (size_t i = 0; i < size; ++i) {
            seed = seed * 1664525 + 1013904223;
            text += "ab#\r\n\xC3 x"[(seed >> 24) % 8];
        }
        ASSERT_EQ(TextRows(text), lineByLine(text)) << round;
        const auto breaks = DataTableFile::CountLineBreaks(text);
        EXPECT_EQ(breaks.crs, static_cast<size_t>(std::count(text.begin(), text.end(), '\r'))) << round;
        EXPECT_EQ(breaks.lfs, static_cast<size_t>(std::count(text.begin(), text.end(), '\n'))) << round;
        // The helper's cut sizes its segments from the breaks and grows past
        // a short guess (lone CRs and LFs mixed).
        const auto shared = std::make_shared<const std::string>(text);
        auto segments = DataTableFile::GetDataRowSegments(std::any(shared));
        ASSERT_TRUE(segments);
        std::vector<Slice> cut;
        for (const KorvaneDataSegment& segment : *segments)
            cut.emplace_back(segment.Offset(), segment.Length());
        ASSERT_EQ(cut, lineByLine(text)) << round;
    }
    // Counts past what one byte per lane holds.
    const std::string breaks = std::string(5000, '\n') + std::string(4000, '\r') + "x";
    EXPECT_EQ(DataTableFile::CountLineBreaks(breaks).lfs, 5000u);
    EXPECT_EQ(DataTableFile::CountLineBreaks(breaks).crs, 4000u);
}

TEST(DataTableBinaryRows, ReadsTheRowIndexUpToTheStringTable) {
    EXPECT_TRUE(BinaryRows({5, 0, 0, 0, 0, 0}).empty());
    EXPECT_THAT(BinaryRows({9, 0, 0, 0, 1, 3, 'a', 'b', 'c', 0}), ElementsAre(Slice(6, 3)));
    EXPECT_THAT(BinaryRows({10, 0, 0, 0, 2, 1, 'a', 2, 'b', 'c', 0}), ElementsAre(Slice(6, 1), Slice(8, 2)));
    // A row of 200 bytes has a two-byte length.
    std::vector<uint8_t> longRow = {207, 0, 0, 0, 1, 0xC8, 0x01};
    longRow.resize(longRow.size() + 200, 'r');
    longRow.push_back(0);
    EXPECT_THAT(BinaryRows(longRow), ElementsAre(Slice(7, 200)));
}

TEST(DataTableBinaryRows, DamagedIndexFails) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* failure;
    } cases[] = {
        {{8, 0, 0, 0, 1, 3, 'a', 'b', 'c', 0}, "Verification failure."},
        {{6, 0, 0, 0, 1, 0, 0}, "Length is invalid."},
        // The offsets agree but the row runs past the end of the data.
        {{9, 0, 0, 0, 1, 3, 'a'}, "end of the stream"},
        {{9, 0, 0}, "end of the stream"},
        {{9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x07}, "end of the stream"},  // row count far beyond the data
        {{9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, "is invalid"},         // negative row count
        {{9, 0, 0, 0, 1, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, "7 bit encoded int is invalid."},
        {{0xFF, 0xFF, 0xFF, 0x7F, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x07}, "end of the stream"},
    };
    for (const auto& c : cases) EXPECT_THAT(Failure(c.bytes), HasSubstr(c.failure));
}

DataTableFile::StringTable Strings(const std::vector<uint8_t>& bytes) {
    std::string error;
    return DataTableFile::ReadStringTable(bytes, error);
}

TEST(DataTableStringTable, ReadsStringsAtTheOffset) {
    auto strings = Strings({9, 0, 0, 0, 1, 3, 'a', 'b', 'c', 2, 1, 'x', 0, 0xFF});
    EXPECT_THAT(*strings, ElementsAre("x", ""));
    EXPECT_EQ(Strings({5, 0, 0, 0, 0, 0}), DataTableFile::EmptyStringArray());
    // A negative count is the empty table too.
    EXPECT_EQ(Strings({5, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), DataTableFile::EmptyStringArray());
    for (std::vector<uint8_t> bad :
         {std::vector<uint8_t>{5, 0, 0, 0, 0, 2, 1, 'x'}, std::vector<uint8_t>{50, 0, 0, 0, 0},
          std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0},
          std::vector<uint8_t>{5, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x07}}) {
        std::string error;
        EXPECT_EQ(DataTableFile::ReadStringTable(bad, error), nullptr);
        EXPECT_THAT(error, HasSubstr("end of the stream"));
    }
}

// Short ASCII strings take a quick path; every string must read as the byte
// cursor reads it (views, repairs, long lengths), and one cut short fails.
TEST(DataTableStringTable, ReadsEveryStringAsTheByteCursorDoes) {
    const std::vector<std::string> texts = {"",
                                            "plain",
                                            std::string(127, 'a'),
                                            std::string(128, 'b'),
                                            "h\xC3\xA9llo",
                                            "bad\xFF",
                                            "cut \xE2\x82",
                                            std::string(300, 'c') + "\xC3",
                                            "\x80",
                                            "tail"};
    std::vector<uint8_t> bytes = {5, 0, 0, 0, 0};
    Append7Bit(bytes, static_cast<uint32_t>(texts.size()));
    for (const std::string& text : texts) {
        Append7Bit(bytes, static_cast<uint32_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    std::vector<std::string> expected;
    Engine::IO::ByteCursor cursor(bytes);
    ASSERT_EQ(cursor.Seek(6), Engine::IO::ReadStatus::Ok);
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string scratch;
        std::string_view text;
        ASSERT_EQ(cursor.ReadString(scratch, text), Engine::IO::ReadStatus::Ok);
        expected.emplace_back(text);
    }
    const auto shared = std::make_shared<const std::vector<uint8_t>>(bytes);
    std::string readError;
    const auto strings = DataTableFile::ReadStringTable(shared, readError);
    ASSERT_TRUE(strings) << readError;
    EXPECT_THAT(*strings, ::testing::ElementsAreArray(expected));
    // The strings are reached by index through the iterators too.
    EXPECT_EQ(strings->end() - strings->begin(), static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_EQ(strings->begin()[5], expected[5]);
    EXPECT_EQ(*std::prev(strings->end()), expected.back());
    // A plain string is a view into the bytes, not a copy.
    EXPECT_EQ((*strings)[1].data(), reinterpret_cast<const char*>(shared->data()) + 8);

    for (const size_t cut : {size_t{1}, size_t{5}}) {
        std::vector<uint8_t> shorter(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(cut));
        std::string error;
        EXPECT_EQ(DataTableFile::ReadStringTable(shorter, error), nullptr);
        EXPECT_THAT(error, HasSubstr("end of the stream"));
    }
}

}  // namespace

namespace {

// Segments and string tables hold the data they view: both stay readable
// after every other holder let go (the sanitizer build sees a dangling view),
// and segments of one cut compare as segments of the same data.
TEST(DataTableFileLifetime, SegmentsAndStringsKeepTheirData) {
    std::optional<KorvaneDataSegment> kept;
    {
        auto text = std::make_shared<const std::string>("#h\nab\ncde\n");
        auto segments = DataTableFile::GetDataRowSegments(std::any(text));
        ASSERT_TRUE(segments);
        ASSERT_EQ(segments->size(), 2u);
        EXPECT_EQ((*segments)[1], KorvaneDataSegment(text, 6, 3));
        EXPECT_EQ((*segments)[1].Text(), text);
        kept = (*segments)[1];
        KorvaneDataSegment::ReleaseAll(*segments);
        EXPECT_TRUE(segments->empty());
    }
    EXPECT_EQ(kept->TextView(), "cde");

    DataTableFile::StringTable strings;
    std::optional<KorvaneDataSegment> row;
    {
        // One row; strings "x" and an invalid byte, repaired.
        auto bytes = std::make_shared<const std::vector<uint8_t>>(
            std::vector<uint8_t>{7, 0, 0, 0, 1, 1, 'r', 2, 1, 'x', 1, 0xFF});
        const std::any data(bytes);
        strings = std::any_cast<DataTableFile::StringTable>(DataTableFile::GetDataTableUserData(data));
        row = DataTableFile::GetDataRowSegments(data)->at(0);
    }
    EXPECT_THAT(*strings, ElementsAre("x", "\xEF\xBF\xBD"));
    EXPECT_EQ(row->BytesView()[0], 'r');
    EXPECT_EQ(row->DataType(), typeid(std::vector<uint8_t>));
}

}  // namespace

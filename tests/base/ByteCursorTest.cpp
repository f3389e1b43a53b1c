/*
 * Feeds hand-built byte arrays to a cursor and checks the status, the decoded value and often the
 * position after each read. Failures come back as a ReadStatus, not as exceptions, and a rejected
 * number stays available through FailedValue for the message. The cases build on one another
 * inside a test, since each read starts where the previous one stopped.
 */
#include "base/ByteCursor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Engine::IO::ByteCursor;
using Engine::IO::ReadStatus;
using Bytes = std::vector<uint8_t>;

TEST(ByteCursor, SevenBitIntegersAtTheirWidthLimits) {
    struct Case {
        Bytes bytes;
        ReadStatus status;
        uint32_t value;
    } cases[] = {
        {{0x00}, ReadStatus::Ok, 0},
        {{0x7F}, ReadStatus::Ok, 127},
        {{0x80, 0x01}, ReadStatus::Ok, 128},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, ReadStatus::Ok, UINT32_MAX},
        // High bits of the fifth byte fall off, as the writer never sets them.
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, ReadStatus::Ok, UINT32_MAX},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, ReadStatus::Invalid7BitInt, 0},
        {{0x80, 0x80, 0x80, 0x80, 0x80}, ReadStatus::Invalid7BitInt, 0},
        {{0x80, 0x80}, ReadStatus::EndOfData, 0},
        {{}, ReadStatus::EndOfData, 0},
    };
    for (const Case& c : cases) {
        ByteCursor cursor(c.bytes);
        uint32_t value = 0;
        EXPECT_EQ(cursor.Read7BitEncodedUInt32(value), c.status) << testing::PrintToString(c.bytes);
        if (c.status == ReadStatus::Ok) {
            EXPECT_EQ(value, c.value);
            EXPECT_TRUE(cursor.AtEnd());
        }
    }
    // Nine bytes give 9 * 7 = 63 set bits and the tenth adds the last one, so all 64 bits are set:
    // -1.
    const Bytes longest{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    ByteCursor wide(longest);
    int64_t value = 0;
    EXPECT_EQ(wide.Read7BitEncodedInt64(value), ReadStatus::Ok);
    EXPECT_EQ(value, -1);
    Bytes tooLong(10, 0x80);
    tooLong.push_back(0x01);
    ByteCursor invalid(tooLong);
    EXPECT_EQ(invalid.Read7BitEncodedInt64(value), ReadStatus::Invalid7BitInt);
}

TEST(ByteCursor, CountsAndStringsCheckedAgainstTheBytesLeft) {
    // Offset 0 holds "abc" with its length, 4 to 8 the five-byte form of -1, 9 a length of 2, and
    // 10 the single byte left.
    const Bytes bytes{3, 'a', 'b', 'c', 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 2, 0xC3};
    ByteCursor cursor(bytes);
    std::string scratch;
    std::string_view text;
    ASSERT_EQ(cursor.ReadString(scratch, text), ReadStatus::Ok);
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(cursor.ReadString(scratch, text), ReadStatus::NegativeLength);
    EXPECT_EQ(Engine::IO::ReadStatusMessage(ReadStatus::NegativeLength, cursor.FailedValue()),
              "String length '-1' is invalid.");
    const size_t before = cursor.Position();
    EXPECT_EQ(cursor.ReadString(scratch, text), ReadStatus::EndOfData);  // 2 bytes claimed, 1 left

    ASSERT_EQ(cursor.Seek(static_cast<int64_t>(before)), ReadStatus::Ok);
    int32_t count = 0;
    // The count of 2 is refused because only one byte follows it.
    EXPECT_EQ(cursor.ReadCount(1, count), ReadStatus::EndOfData);
    ASSERT_EQ(cursor.Seek(4), ReadStatus::Ok);
    EXPECT_EQ(cursor.ReadCount(1, count), ReadStatus::NegativeCount);
    EXPECT_EQ(Engine::IO::ReadStatusMessage(ReadStatus::NegativeCount, cursor.FailedValue()),
              "Count '-1' is invalid.");

    EXPECT_EQ(cursor.Seek(static_cast<int64_t>(bytes.size()) + 1), ReadStatus::EndOfData);
    EXPECT_EQ(cursor.Seek(-1), ReadStatus::EndOfData);
    // The rejected count at 4 was still consumed, 4 + 5 = 9, and neither failed seek moved the
    // cursor from there.
    EXPECT_EQ(cursor.Position(), 9u);  // a failed seek leaves the position
}

TEST(ByteCursor, DamagedUtf8IsReplacedIntoTheScratch) {
    const Bytes bytes{4, 'x', 0xFF, 0xC3, 0xA9};
    ByteCursor cursor(bytes);
    std::string scratch;
    std::string_view text;
    ASSERT_EQ(cursor.ReadString(scratch, text), ReadStatus::Ok);
    EXPECT_EQ(text, "x\xEF\xBF\xBD\xC3\xA9");
    // The repaired text is a view into the scratch string, so it holds only while that string is
    // alive and unchanged.
    EXPECT_EQ(text.data(), scratch.data());
}

TEST(ByteCursor, Int32IsLittleEndianAndNeedsFourBytes) {
    const Bytes bytes{0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF};
    ByteCursor cursor(bytes);
    int32_t value = 0;
    ASSERT_EQ(cursor.ReadInt32(value), ReadStatus::Ok);
    EXPECT_EQ(value, 0x12345678);
    EXPECT_EQ(cursor.ReadInt32(value), ReadStatus::EndOfData);
    // The three bytes left are too few, and the failed read consumes none of them.
    EXPECT_EQ(cursor.Position(), 4u);
}

}  // namespace

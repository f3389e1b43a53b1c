/*
 * Pins down the byte-level helpers of Utility: conversions between values and little-endian bytes,
 * UTF-8 text, screen units, in-place and copying XOR, and random numbers. Conversions are checked
 * against literal bytes or by sending a value through its writer and back through its reader.
 * Error cases compare the text obtained through KorvaneMessage or expect a standard exception
 * type. The screen DPI and the random seed stay in effect between calls, so the tests set them
 * before relying on them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/core/KorvaneException.h"
#include "framework/core/Utility.h"
#include "tests/framework/core/KorvaneMessage.h"

using Korvane::KorvaneException;
using KorvaneTest::KorvaneMessage;
namespace Converter = Korvane::Utility::Converter;
namespace Encryption = Korvane::Utility::Encryption;
namespace Random = Korvane::Utility::Random;
using Bytes = std::vector<uint8_t>;

TEST(Converter, WritesAndReadsLittleEndian) {
    EXPECT_EQ((Bytes{0x01, 0, 0, 0}), Converter::GetBytes(int32_t{1}));
    EXPECT_EQ((Bytes{0xFE, 0xFF, 0xFF, 0xFF}), Converter::GetBytes(int32_t{-2}));
    EXPECT_EQ(-2, Converter::GetInt32(Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ((Bytes{1}), Converter::GetBytes(true));
    // true is written as 1, yet a 7 must read back as true as well, so the reader cannot simply
    // compare with 1.
    EXPECT_TRUE(Converter::GetBoolean(Bytes{7}));
    EXPECT_EQ(u'é', Converter::GetChar(Converter::GetBytes(char16_t{u'é'})));
    EXPECT_EQ(int16_t{-300}, Converter::GetInt16(Converter::GetBytes(int16_t{-300})));
    EXPECT_EQ(uint16_t{65000}, Converter::GetUInt16(Converter::GetBytes(uint16_t{65000})));
    EXPECT_EQ(0xDEADBEEFu, Converter::GetUInt32(Converter::GetBytes(uint32_t{0xDEADBEEF})));
    EXPECT_EQ(int64_t{-1234567890123}, Converter::GetInt64(Converter::GetBytes(int64_t{-1234567890123})));
    EXPECT_EQ(~uint64_t{0} - 5, Converter::GetUInt64(Converter::GetBytes(~uint64_t{0} - 5)));
    EXPECT_EQ((Bytes{0, 0, 0x80, 0x3F}), Converter::GetBytes(1.0f));
    EXPECT_EQ(2.5, Converter::GetDouble(Converter::GetBytes(2.5)));
    // Reading starts at index 1, past the 9: the bytes 00 00 40 BF form 0xBF400000, which is
    // -0.75f.
    EXPECT_EQ(-0.75f, Converter::GetSingle(Bytes{9, 0, 0, 0x40, 0xBF}, 1));
}

TEST(Converter, WriterChecksBufferAndStartIndexBeforeWriting) {
    Bytes buffer(6, 0xAA);
    Converter::GetBytes(int32_t{1}, buffer, 2);  // exactly fits
    EXPECT_EQ((Bytes{0xAA, 0xAA, 1, 0, 0, 0}), buffer);
    // Four bytes from index 3 would end at 7 in a buffer of 6. The comparison at the end of the
    // test shows that a refused write changes no byte.
    EXPECT_EQ("Start index is invalid.", KorvaneMessage([&] { Converter::GetBytes(int32_t{1}, buffer, 3); }));
    EXPECT_EQ("Start index is invalid.",
              KorvaneMessage([&] { Converter::GetBytes(int32_t{1}, buffer, -1); }));
    EXPECT_EQ("Buffer is invalid.", KorvaneMessage([] { Converter::GetBytes(int32_t{1}, nullptr, 0); }));
    EXPECT_EQ((Bytes{0xAA, 0xAA, 1, 0, 0, 0}), buffer);
}

TEST(Converter, ReadersCheckTheirBounds) {
    const Bytes three{1, 2, 3};
    // Readers report a bad range as std::out_of_range, unlike the writers above. The two-byte read
    // at index 2 fails because only its first byte is there.
    EXPECT_THROW(Converter::GetInt32(three), std::out_of_range);
    EXPECT_THROW(Converter::GetInt16(three, 2), std::out_of_range);
    EXPECT_THROW(Converter::GetInt16(three, -1), std::out_of_range);
    EXPECT_THROW(Converter::GetBoolean(three, 3), std::out_of_range);
    EXPECT_EQ(0x0302, Converter::GetInt16(three, 1));
}

TEST(Converter, Utf8TextRoundTripsAndReplacesInvalidBytes) {
    EXPECT_TRUE(Converter::GetBytes("").empty());
    EXPECT_EQ("", Converter::GetString(Bytes{}));
    const Bytes hello = Converter::GetBytes("héllo 😀");
    EXPECT_EQ("héllo 😀", Converter::GetString(hello));
    // Offset and length count bytes, not characters: h takes one byte and é two, so the first l
    // sits at offset 3.
    EXPECT_EQ("llo", Converter::GetString(hello, 3, 3));
    // The literal is split because a b straight after \xBD would be read as one more hex digit of
    // that escape.
    EXPECT_EQ(
        "a\xEF\xBF\xBD"
        "b",
        Converter::GetString(Bytes{'a', 0xFF, 'b'}));
    // An encoded surrogate is not UTF-8: each byte of it becomes U+FFFD.
    EXPECT_EQ("\uFFFD\uFFFD\uFFFD", Converter::GetString(Bytes{0xED, 0xA0, 0x80}));
    EXPECT_EQ("Value is invalid.", KorvaneMessage([] { Converter::GetString(nullptr); }));
    EXPECT_EQ("Value is invalid.", KorvaneMessage([] { Converter::GetString(nullptr, 0, 0); }));
    // The text has 11 bytes (1 + 2 + 3 + 1 + 4), so 100 bytes from offset 5 run past its end.
    EXPECT_THROW(Converter::GetString(hello, 5, 100), std::out_of_range);
    EXPECT_THROW(Converter::GetString(hello, -1, 1), std::out_of_range);
}

TEST(Converter, ScreenUnitsNeedTheDpi) {
    // A DPI of 0 counts as not set.
    Converter::ScreenDpi(0);
    EXPECT_EQ("You must set screen DPI first.", KorvaneMessage([] { Converter::GetInchesFromPixels(96); }));
    Converter::ScreenDpi(96);
    EXPECT_FLOAT_EQ(1.0f, Converter::GetInchesFromPixels(96));
    EXPECT_FLOAT_EQ(192.0f, Converter::GetPixelsFromInches(2));
    EXPECT_FLOAT_EQ(2.54f, Converter::GetCentimetersFromPixels(96));
    EXPECT_NEAR(96.0f, Converter::GetPixelsFromCentimeters(2.54f), 1e-3);
    // The setting outlives this test, so it goes back to unset rather than staying at 96 for
    // whatever runs next.
    Converter::ScreenDpi(0);
}

TEST(Encryption, XorsInPlaceWithARepeatingKey) {
    Bytes bytes(10, 0);
    const Bytes key{1, 2, 3, 4};
    Encryption::GetSelfXorBytes(bytes, key);
    EXPECT_EQ((Bytes{1, 2, 3, 4, 1, 2, 3, 4, 1, 2}), bytes);
    Encryption::GetSelfXorBytes(bytes, key);
    EXPECT_EQ(Bytes(10, 0), bytes);

    Bytes partial(6, 0);
    Encryption::GetSelfXorBytes(partial, key, 0);
    EXPECT_EQ(Bytes(6, 0), partial);
    // A negative length means the whole array, whereas the 0 above means no bytes.
    Encryption::GetSelfXorBytes(partial, key, -5);
    EXPECT_EQ((Bytes{1, 2, 3, 4, 1, 2}), partial);
    // A length past the end is cut to the 6 bytes present, so this pass undoes the previous one.
    Encryption::GetSelfXorBytes(partial, key, 100);
    EXPECT_EQ(Bytes(6, 0), partial);
}

TEST(Encryption, KeyChecksOnlyApplyToAPresentArray) {
    Encryption::GetSelfXorBytes(nullptr, nullptr);  // nothing at all
    EXPECT_FALSE(Encryption::GetXorBytes(nullptr, nullptr).has_value());
    // An empty array still counts as present, so its key is checked although there is no byte to
    // change.
    Bytes empty;
    EXPECT_EQ("Code is invalid.", KorvaneMessage([&] { Encryption::GetSelfXorBytes(empty, nullptr); }));
    EXPECT_EQ("Code length is invalid.",
              KorvaneMessage([&] { Encryption::GetSelfXorBytes(empty, Bytes{}); }));
}

TEST(Encryption, QuickFormTreatsTheFirst220BytesOfACopy) {
    const Bytes input(300, 0x5A);
    // 0x5A ^ 0xFF is 0xA5, which tells the 220 treated bytes from the 80 left alone.
    const auto copy = Encryption::GetQuickXorBytes(input, Bytes{0xFF});
    ASSERT_TRUE(copy.has_value());
    ASSERT_EQ(300u, copy->size());
    EXPECT_EQ(Bytes(220, 0xA5), Bytes(copy->begin(), copy->begin() + 220));
    EXPECT_EQ(Bytes(80, 0x5A), Bytes(copy->begin() + 220, copy->end()));
    EXPECT_EQ(Bytes(300, 0x5A), input);
}

TEST(Random, RangesAndSeeds) {
    // The upper bound is exclusive, but equal bounds return that value instead of failing.
    EXPECT_EQ(5, Random::GetRandom(5, 5));
    EXPECT_EQ(0, Random::GetRandom(0));
    EXPECT_THROW(Random::GetRandom(-1), std::invalid_argument);
    EXPECT_THROW(Random::GetRandom(3, 2), std::invalid_argument);
    EXPECT_THROW(Random::GetRandomBytes(nullptr), std::invalid_argument);
    for (int i = 0; i < 1000; ++i) {
        const int32_t v = Random::GetRandom(-3, 4);
        EXPECT_TRUE(v >= -3 && v < 4);
        const double d = Random::GetRandomDouble();
        EXPECT_TRUE(d >= 0.0 && d < 1.0);
        EXPECT_LT(Random::GetRandom(), INT32_MAX);
    }
    // Seeding again with the same number must restart the sequence, so both buffers get equal
    // bytes.
    Random::SetSeed(42);
    Bytes a(16), b(16);
    Random::GetRandomBytes(a);
    Random::SetSeed(42);
    Random::GetRandomBytes(b);
    EXPECT_EQ(a, b);
}

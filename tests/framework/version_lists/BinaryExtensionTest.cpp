/*
 * Checks the variable-length integers and the keyed strings of the binary format against exact
 * bytes, in both directions. Besides the values, the tests look at the stream's position or length
 * after a failure, which fixes how much a failed call has read or written.
 */
#include <gtest/gtest.h>

#include "framework/version_lists/BinaryExtension.h"
#include "tests/framework/version_lists/TestSupport.h"

using Korvane::BinaryExtension;
using namespace Engine::IO;
using namespace VersionListsTest;

namespace {

// Four bytes, so that a text of more than four makes the key start over.
Bytes Key() {
    return {0x11, 0x22, 0x33, 0x44};
}

struct Reading {
    // Has to be declared before the reader, which is built on it; members are initialized in the
    // order of declaration.
    MemoryStream stream;
    BinaryReader reader;
    explicit Reading(Bytes bytes) : stream(std::move(bytes)), reader(stream) {}
};

}  // namespace

TEST(BinaryExtension, Writes7BitIntegers) {
    const std::pair<int32_t, Bytes> cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {300, {0xAC, 0x02}},
        {16'384, {0x80, 0x80, 0x01}},
        {2'147'483'647, {0xFF, 0xFF, 0xFF, 0xFF, 0x07}},
        {-1, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
        {INT32_MIN, {0x80, 0x80, 0x80, 0x80, 0x08}},
    };
    // Each value is written as signed and as unsigned, which must give the same bytes, and then
    // read back. Negative numbers go by their 32-bit pattern and so take five bytes: for -1 four
    // bytes carry 28 set bits and 0x0F the last four.
    for (const auto& [value, bytes] : cases) {
        EXPECT_EQ(bytes, Written([&](BinaryWriter& w) { BinaryExtension::Write7BitEncodedInt32(w, value); }))
            << value;
        EXPECT_EQ(bytes, Written([&](BinaryWriter& w) {
                      BinaryExtension::Write7BitEncodedUInt32(w, static_cast<uint32_t>(value));
                  }));
        Reading r(bytes);
        EXPECT_EQ(value, BinaryExtension::Read7BitEncodedInt32(r.reader));
    }
    // Nine bytes carry 63 bits and the tenth the last one, so it is 0x01.
    Bytes minusOne64(9, 0xFF);
    minusOne64.push_back(0x01);
    EXPECT_EQ(minusOne64, Written([](BinaryWriter& w) { BinaryExtension::Write7BitEncodedInt64(w, -1); }));
    Reading r(minusOne64);
    EXPECT_EQ(UINT64_MAX, BinaryExtension::Read7BitEncodedUInt64(r.reader));
}

TEST(BinaryExtension, Reads7BitIntegersLeniently) {
    {
        Reading r({0xFF, 0xFF, 0xFF, 0xFF, 0x7F});  // bits beyond bit 31 are dropped
        EXPECT_EQ(-1, BinaryExtension::Read7BitEncodedInt32(r.reader));
    }
    {
        Reading r({0x80, 0x00, 0x05});  // a non-minimal zero
        EXPECT_EQ(0, BinaryExtension::Read7BitEncodedInt32(r.reader));
        // The zero ends at its second byte, and the 0x05 behind it stays unread.
        EXPECT_EQ(2, r.stream.Position());
    }
}

TEST(BinaryExtension, RejectsOverlong7BitIntegers) {
    {
        Reading r({0x80, 0x80, 0x80, 0x80, 0x80, 0x01});
        EXPECT_EQ("7 bit encoded int is invalid.",
                  KorvaneMessage([&] { BinaryExtension::Read7BitEncodedInt32(r.reader); }));
        // The fifth byte still announces another, which settles the error; the sixth is not
        // touched.
        EXPECT_EQ(5, r.stream.Position());
    }
    {
        // A 64-bit number may take ten bytes, so the error falls on the tenth and the eleventh
        // stays unread.
        Reading r(Bytes(11, 0x80));
        EXPECT_EQ("7 bit encoded int is invalid.",
                  KorvaneMessage([&] { BinaryExtension::Read7BitEncodedInt64(r.reader); }));
        EXPECT_EQ(10, r.stream.Position());
    }
    // Here the data ends before the length limit is reached, which is a different error from an
    // overlong number.
    Reading cut({0x80, 0x80});
    EXPECT_THROW(BinaryExtension::Read7BitEncodedInt32(cut.reader), EndOfStreamException);
}

TEST(BinaryExtension, ScramblesStringsWithTheRepeatingKey) {
    const Bytes key = Key();
    // The length byte is written plainly and only the text is combined with the key by XOR.
    EXPECT_EQ((Bytes{3, 'a' ^ 0x11, 'b' ^ 0x22, 'c' ^ 0x33}),
              Written([&](BinaryWriter& w) { BinaryExtension::WriteEncryptedString(w, "abc", key); }));
    const Bytes ten =
        Written([&](BinaryWriter& w) { BinaryExtension::WriteEncryptedString(w, "0123456789", key); });
    ASSERT_EQ(11u, ten.size());
    // The key counts from the first text byte, not from the length byte, hence ten[i + 1]. At i =
    // 4 it starts over: '4' is 0x34, and 0x34 ^ 0x11 gives 0x25.
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(('0' + i) ^ key[i % 4], ten[i + 1]) << i;

    // Missing and empty text are one byte 0, read back as missing, without a key.
    EXPECT_EQ((Bytes{0, 0}), Written([](BinaryWriter& w) {
                  BinaryExtension::WriteEncryptedString(w, std::nullopt, nullptr);
                  BinaryExtension::WriteEncryptedString(w, "", nullptr);
              }));
    Reading zero({0});
    EXPECT_EQ(std::nullopt, BinaryExtension::ReadEncryptedString(zero.reader, nullptr));

    Reading r(ten);
    EXPECT_EQ("0123456789", BinaryExtension::ReadEncryptedString(r.reader, key));
}

TEST(BinaryExtension, LimitsStringsTo255Bytes) {
    // 85 * 3 = 255 bytes, the largest length a single byte can state; the limit counts bytes, not
    // characters.
    std::string longest;
    for (int i = 0; i < 85; ++i) longest += "\xE4\xB8\xAD";  // three UTF-8 bytes each
    const Bytes written =
        Written([&](BinaryWriter& w) { BinaryExtension::WriteEncryptedString(w, longest, Key()); });
    ASSERT_EQ(256u, written.size());
    EXPECT_EQ(255, written[0]);
    Reading r(written);
    EXPECT_EQ(longest, BinaryExtension::ReadEncryptedString(r.reader, Key()));

    const std::string tooLong = longest + "\xE4\xB8\xAD";
    MemoryStream stream;
    BinaryWriter writer(stream);
    EXPECT_EQ("String '" + tooLong + "' is too long.",
              KorvaneMessage([&] { BinaryExtension::WriteEncryptedString(writer, tooLong, Key()); }));
    // The length is checked before anything is written, so a refused string leaves no stray byte
    // in the stream.
    EXPECT_EQ(0, stream.Length());
}

TEST(BinaryExtension, FailsCleanlyOnBadKeysAndShortData) {
    MemoryStream stream;
    BinaryWriter writer(stream);
    // A null key and an empty one are told apart by their messages; both are refused before the
    // first byte goes out.
    EXPECT_EQ("Code is invalid.",
              KorvaneMessage([&] { BinaryExtension::WriteEncryptedString(writer, "a", nullptr); }));
    EXPECT_EQ("Code length is invalid.",
              KorvaneMessage([&] { BinaryExtension::WriteEncryptedString(writer, "a", Bytes{}); }));
    EXPECT_EQ(0, stream.Length());

    // The trailing 7 belongs to whatever comes next; a reader that fails on the missing key still
    // stops right before it.
    Reading r({2, 'x', 'y', 7});
    EXPECT_EQ("Code is invalid.",
              KorvaneMessage([&] { BinaryExtension::ReadEncryptedString(r.reader, nullptr); }));
    EXPECT_EQ(3, r.stream.Position());  // the length byte and the string were consumed

    // Five bytes are announced and one is there, so even with a good key the read ends in the
    // stream's own exception.
    Reading cut({5, 'x'});
    EXPECT_THROW(BinaryExtension::ReadEncryptedString(cut.reader, Key()), EndOfStreamException);

    // A wrong key decodes to other text, never fails.
    Reading wrong({2, 0xFF, 0xFE});
    // 0xFF ^ 0x01 is 0xFE and 0xFE ^ 0x01 is 0xFF. Neither byte can occur in UTF-8, so each
    // becomes U+FFFD.
    EXPECT_EQ("\xEF\xBF\xBD\xEF\xBF\xBD", BinaryExtension::ReadEncryptedString(wrong.reader, Bytes{0x01}));
}

/*
 * Checks that signatures hold only for the exact key, bytes, package and file name they were made
 * for, and that hex text converts both ways.
 */
#include "platform/packages/Signing.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/packages/ContentNames.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(Signing, SignedMessageVerifiesOnlyWithItsKeyAndBytes) {
    const auto keys = Signing::GenerateKeyPair();
    const auto other = Signing::GenerateKeyPair();
    const auto message = Bytes("manifest body");
    const auto signature = Signing::Sign(message, keys.secretKey);
    EXPECT_TRUE(Signing::Verify(message, signature, keys.publicKey));
    EXPECT_FALSE(Signing::Verify(message, signature, other.publicKey));
    EXPECT_FALSE(Signing::Verify(Bytes("manifest bodY"), signature, keys.publicKey));
    // One byte short of the 64-byte signature: Verify answers false, whereas Sign below throws on
    // an unsuitable key.
    EXPECT_FALSE(Signing::Verify(message, std::span(signature).first(63), keys.publicKey));
    EXPECT_THROW((void)Signing::Sign(message, keys.publicKey), std::invalid_argument);
}

TEST(Signing, CodeFileTrailerBindsPackageAndFileName) {
    const auto keys = Signing::GenerateKeyPair();
    // Split in two because a hex escape takes in every hex digit that follows, and the E of ELF
    // would be one.
    const auto body = Bytes(
        "\x7f"
        "ELF module bytes");
    const auto file = Signing::SignCodeFile("DefaultPackage", "a.meta", body, keys.secretKey);
    // The trailer is the marker followed by a 64-byte signature.
    ASSERT_EQ(file.size(), body.size() + Content::CodeSignatureMarker.size() + 64);

    using Check = Signing::CodeSignatureCheck;
    EXPECT_EQ(Signing::VerifyCodeFile("DefaultPackage", "a.meta", file, keys.publicKey), Check::Valid);
    EXPECT_EQ(Signing::VerifyCodeFile("DefaultPackage", "b.meta", file, keys.publicKey), Check::BadSignature);
    EXPECT_EQ(Signing::VerifyCodeFile("ResPackage", "a.meta", file, keys.publicKey), Check::BadSignature);
    // An unsigned file is reported apart from one whose signature does not match.
    EXPECT_EQ(Signing::VerifyCodeFile("DefaultPackage", "a.meta", body, keys.publicKey),
              Check::MissingTrailer);
    EXPECT_EQ(Signing::VerifyCodeFile("DefaultPackage", "a.meta", file, Signing::GenerateKeyPair().publicKey),
              Check::BadSignature);

    auto flipped = file;
    // Changes one bit inside the body, leaving the trailer intact.
    flipped[3] ^= 1;
    EXPECT_EQ(Signing::VerifyCodeFile("DefaultPackage", "a.meta", flipped, keys.publicKey),
              Check::BadSignature);

    const auto kept = Signing::CodeFileBody(file);
    EXPECT_EQ(std::vector<uint8_t>(kept.begin(), kept.end()), body);
    // Without a trailer nothing is cut off.
    EXPECT_EQ(Signing::CodeFileBody(body).size(), body.size());
}

TEST(Signing, HexRoundTripAndBadText) {
    const std::vector<uint8_t> bytes{0x00, 0x7f, 0xab, 0xff};
    EXPECT_EQ(Signing::ToHex(bytes), "007fabff");
    EXPECT_EQ(Signing::FromHex("007FABff"), bytes);
    // An odd length, no hex digits, and a pair whose second character is bad; each yields an empty
    // result rather than a partial one.
    for (const char* bad : {"0", "zz", "0g"}) EXPECT_TRUE(Signing::FromHex(bad).empty()) << bad;
}

}  // namespace

/*
 * Signs and checks messages and code files with libsodium and converts bytes to and from hex text.
 * SignCodeFile signs a message built from the package name, the file name and the body, then
 * appends a marker and the signature; VerifyCodeFile splits that trailer off, rebuilds the same
 * message and checks it. Both sides must build the message through CodeMessage, or existing
 * signatures stop matching. The functions that use keys initialise libsodium first.
 */
#include "platform/packages/Signing.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

#include "platform/packages/ContentNames.h"

namespace Signing {
namespace {

// The static is set once, even with several threads calling; a failed start is remembered, so
// later calls throw too.
void EnsureSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

// Putting both names into the message ties a signature to them: a signed file that is renamed or
// moved to another package no longer verifies. The zero bytes keep name boundaries apart, so "ab"
// with "c" and "a" with "bc" give different messages.
std::vector<uint8_t> CodeMessage(std::string_view packageName, std::string_view fileName,
                                 std::span<const uint8_t> body) {
    std::vector<uint8_t> message;
    message.reserve(packageName.size() + fileName.size() + 2 + body.size());
    message.insert(message.end(), packageName.begin(), packageName.end());
    message.push_back(0);
    message.insert(message.end(), fileName.begin(), fileName.end());
    message.push_back(0);
    message.insert(message.end(), body.begin(), body.end());
    return message;
}

constexpr size_t kTrailerBytes = Content::CodeSignatureMarker.size() + Content::CodeSignatureBytes;
static_assert(Content::CodeSignatureBytes == SignatureBytes);

// Looks for the marker only where a trailer would begin, and says nothing about the signature. The
// size test comes first because the subtraction below would wrap around on a shorter file.
bool HasTrailer(std::span<const uint8_t> bytes) {
    if (bytes.size() < kTrailerBytes) return false;
    const auto marker = bytes.subspan(bytes.size() - kTrailerBytes, Content::CodeSignatureMarker.size());
    return std::equal(marker.begin(), marker.end(), Content::CodeSignatureMarker.begin());
}

}  // namespace

KeyPair GenerateKeyPair() {
    EnsureSodium();
    KeyPair pair{std::vector<uint8_t>(PublicKeyBytes), std::vector<uint8_t>(SecretKeyBytes)};
    crypto_sign_keypair(pair.publicKey.data(), pair.secretKey.data());
    return pair;
}

std::array<uint8_t, SignatureBytes> Sign(std::span<const uint8_t> message,
                                         std::span<const uint8_t> secretKey) {
    EnsureSodium();
    // libsodium gets a bare pointer and reads 64 bytes from it, so the size must be checked here.
    if (secretKey.size() != SecretKeyBytes) throw std::invalid_argument("secret key must be 64 bytes");
    std::array<uint8_t, SignatureBytes> signature{};
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secretKey.data());
    return signature;
}

bool Verify(std::span<const uint8_t> message, std::span<const uint8_t> signature,
            std::span<const uint8_t> publicKey) {
    EnsureSodium();
    if (signature.size() != SignatureBytes || publicKey.size() != PublicKeyBytes) return false;
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), publicKey.data()) ==
           0;
}

// The signature covers the bytes without the marker. Signing an already signed file adds a second
// trailer and treats the first as part of the body.
std::vector<uint8_t> SignCodeFile(std::string_view packageName, std::string_view fileName,
                                  std::span<const uint8_t> bytes, std::span<const uint8_t> secretKey) {
    const auto signature = Sign(CodeMessage(packageName, fileName, bytes), secretKey);
    std::vector<uint8_t> out(bytes.begin(), bytes.end());
    out.insert(out.end(), Content::CodeSignatureMarker.begin(), Content::CodeSignatureMarker.end());
    out.insert(out.end(), signature.begin(), signature.end());
    return out;
}

CodeSignatureCheck VerifyCodeFile(std::string_view packageName, std::string_view fileName,
                                  std::span<const uint8_t> signedBytes, std::span<const uint8_t> publicKey) {
    if (!HasTrailer(signedBytes)) return CodeSignatureCheck::MissingTrailer;
    const auto body = signedBytes.first(signedBytes.size() - kTrailerBytes);
    const auto signature = signedBytes.last(SignatureBytes);
    // A public key of the wrong size also ends as BadSignature, since Verify returns false for it.
    return Verify(CodeMessage(packageName, fileName, body), signature, publicKey)
               ? CodeSignatureCheck::Valid
               : CodeSignatureCheck::BadSignature;
}

// The result is a view into the caller's bytes and must not outlive them. It doesn't check the
// signature; that is VerifyCodeFile's work.
std::span<const uint8_t> CodeFileBody(std::span<const uint8_t> signedBytes) {
    return HasTrailer(signedBytes) ? signedBytes.first(signedBytes.size() - kTrailerBytes) : signedBytes;
}

std::string ToHex(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const uint8_t b : bytes) {
        // High half first: 0xAF gives 10 and 15, hence "af".
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    return text;
}

// Takes both letter cases: "4F" gives 4 << 4 | 15 = 79. Empty text and bad text both return an
// empty vector, so the result alone doesn't tell them apart.
std::vector<uint8_t> FromHex(std::string_view text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (text.size() % 2 != 0) return {};
    std::vector<uint8_t> bytes(text.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = digit(text[2 * i]);
        const int low = digit(text[2 * i + 1]);
        if (high < 0 || low < 0) return {};
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return bytes;
}

}  // namespace Signing

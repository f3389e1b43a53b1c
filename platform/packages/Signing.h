#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Ed25519 signatures of the publisher: manifests are signed whole, code
// files carry their signature in a trailer (see ContentNames.h).
namespace Signing {

inline constexpr size_t PublicKeyBytes = 32;
inline constexpr size_t SecretKeyBytes = 64;
inline constexpr size_t SignatureBytes = 64;

struct KeyPair {
    std::vector<uint8_t> publicKey;
    std::vector<uint8_t> secretKey;
};

[[nodiscard]] KeyPair GenerateKeyPair();

// Throws std::invalid_argument for a secret key of the wrong size.
[[nodiscard]] std::array<uint8_t, SignatureBytes> Sign(std::span<const uint8_t> message,
                                                       std::span<const uint8_t> secretKey);
// False for a bad signature or a key or signature of the wrong size.
[[nodiscard]] bool Verify(std::span<const uint8_t> message, std::span<const uint8_t> signature,
                          std::span<const uint8_t> publicKey);

// The code file's bytes followed by its trailer.
[[nodiscard]] std::vector<uint8_t> SignCodeFile(std::string_view packageName, std::string_view fileName,
                                                std::span<const uint8_t> bytes,
                                                std::span<const uint8_t> secretKey);

enum class CodeSignatureCheck { Valid, MissingTrailer, BadSignature };

// Checks a signed code file as the package `packageName` names it.
[[nodiscard]] CodeSignatureCheck VerifyCodeFile(std::string_view packageName, std::string_view fileName,
                                                std::span<const uint8_t> signedBytes,
                                                std::span<const uint8_t> publicKey);

// The bytes before the trailer; all of them when there is none.
[[nodiscard]] std::span<const uint8_t> CodeFileBody(std::span<const uint8_t> signedBytes);

// Hex text of bytes (lower case) and back; FromHex gives nothing for bad text.
[[nodiscard]] std::string ToHex(std::span<const uint8_t> bytes);
[[nodiscard]] std::vector<uint8_t> FromHex(std::string_view text);

}  // namespace Signing

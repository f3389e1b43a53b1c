#include "framework/version_lists/BinaryExtension.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/ByteCursor.h"
#include "base/Utf8.h"
#include "framework/core/KorvaneException.h"

namespace Korvane {

std::array<uint8_t, 255> BinaryExtension::s_CachedBytes{};

namespace {

constexpr uint64_t HighBits = 0x8080808080808080ull;

// Eight bytes at a time, the rest as one zero-padded word.
bool IsAscii(const uint8_t* bytes, size_t count) noexcept {
    uint64_t seen = 0;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, bytes + i, 8);
        seen |= chunk;
    }
    uint64_t rest = 0;
    std::memcpy(&rest, bytes + i, count - i);
    return ((seen | rest) & HighBits) == 0;
}

// Takes the bytes of one number off the stream (never more, so the stream's
// position stays exact) and decodes them with the shared cursor.
template <class T>
T Read7Bit(Engine::IO::BinaryReader& reader, uint8_t first) {
    constexpr size_t maxBytes = sizeof(T) == 4 ? 5 : 10;
    uint8_t bytes[maxBytes];
    bytes[0] = first;
    size_t count = 1;
    T value = first & 0x7F;
    while ((bytes[count - 1] & 0x80) != 0 && count < maxBytes) {
        bytes[count] = reader.ReadByte();
        value |= static_cast<T>(static_cast<T>(bytes[count] & 0x7F) << (7 * count));
        ++count;
    }
    // Numbers shorter than the longest form cannot overflow: decoded here.
    // The longest form goes to the cursor, which checks it.
    if (count < maxBytes) return value;
    value = 0;
    Engine::IO::ByteCursor cursor(std::span<const uint8_t>(bytes, count));
    Engine::IO::ReadStatus status;
    if constexpr (sizeof(T) == 4) {
        status = cursor.Read7BitEncodedUInt32(value);
    } else {
        status = cursor.Read7BitEncodedUInt64(value);
    }
    if (status != Engine::IO::ReadStatus::Ok)
        throw KorvaneException(Engine::IO::ReadStatusMessage(status, cursor.FailedValue()));
    return value;
}

// Words are built and stored in memory order.
static_assert(std::endian::native == std::endian::little);

// The 4-byte key twice over, as one word.
uint64_t KeyWord(ConstBytes key) noexcept {
    uint8_t doubled[8];
    std::memcpy(doubled, key.data, 4);
    std::memcpy(doubled + 4, key.data, 4);
    uint64_t word;
    std::memcpy(&word, doubled, 8);
    return word;
}

// Repeating-key XOR with the checks and messages of the framework's XOR; the
// common 4-byte key goes eight bytes at a time. Returns whether the result is
// plain ASCII (and so valid UTF-8 as it stands).
bool XorWithKey(uint8_t* bytes, size_t count, ConstBytes key) {
    if (!key.present || key.size != 4) {
        Utility::Encryption::GetSelfXorBytes(MutableBytes(std::span(bytes, count)), key);
        return IsAscii(bytes, count);
    }
    const uint64_t word = KeyWord(key);
    uint64_t seen = 0;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, bytes + i, 8);
        chunk ^= word;
        seen |= chunk;
        std::memcpy(bytes + i, &chunk, 8);
    }
    for (; i < count; ++i) {
        bytes[i] ^= key.data[i % 4];
        seen |= bytes[i];
    }
    return (seen & HighBits) == 0;
}

// Zeroes the used part of the string buffer on every path, so no text stays
// behind in it.
struct ClearOnExit {
    uint8_t* bytes;
    size_t count;
    ~ClearOnExit() { std::fill_n(bytes, count, uint8_t{0}); }
};

}  // namespace

uint32_t BinaryExtension::Read7BitEncodedUInt32After(Engine::IO::BinaryReader& reader, uint8_t first) {
    return Read7Bit<uint32_t>(reader, first);
}
uint64_t BinaryExtension::Read7BitEncodedUInt64After(Engine::IO::BinaryReader& reader, uint8_t first) {
    return Read7Bit<uint64_t>(reader, first);
}

bool BinaryExtension::ReadEncryptedString(Engine::IO::BinaryReader& reader, ConstBytes key,
                                          std::string& appendTo) {
    const uint8_t length = reader.ReadByte();
    if (length == 0) return false;
    ClearOnExit clear{s_CachedBytes.data(), length};
    reader.ReadBytes(std::span(s_CachedBytes.data(), length));
    const bool ascii = XorWithKey(s_CachedBytes.data(), length, key);
    const std::string_view text(reinterpret_cast<const char*>(s_CachedBytes.data()), length);
    // Damaged bytes decode with replacement characters, as the text converter
    // decodes them.
    if (ascii) {
        appendTo += text;
    } else {
        appendTo += Engine::Utf8::Sanitize(text);
    }
    return true;
}

std::optional<std::string> BinaryExtension::ReadEncryptedString(Engine::IO::BinaryReader& reader,
                                                                ConstBytes key) {
    std::string text;
    if (!ReadEncryptedString(reader, key, text)) return std::nullopt;
    return text;
}

void BinaryExtension::WriteEncryptedString(Engine::IO::BinaryWriter& writer,
                                           const std::optional<std::string_view>& value, ConstBytes key) {
    if (!value || value->empty()) {
        writer.Write(uint8_t{0});
        return;
    }
    // The length byte and the scrambled text go out in one write from a
    // stack buffer. With the usual 4-byte key, one pass copies, scrambles
    // and tests for ASCII eight bytes at a time; only text that is not
    // ASCII is checked as UTF-8, and invalid text is first cleaned the way
    // the text converter cleans it, then scrambled again.
    std::array<uint8_t, 1 + 255 + 8> bytes;
    std::string_view text = *value;
    const bool fourByteKey = key.present && key.size == 4;
    bool ascii = false;
    if (fourByteKey && text.size() < 256) {
        const uint64_t word = KeyWord(key);
        uint64_t seen = 0;
        const auto* source = reinterpret_cast<const uint8_t*>(text.data());
        uint8_t* target = bytes.data() + 1;
        const size_t count = text.size();
        size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            uint64_t chunk;
            std::memcpy(&chunk, source + i, 8);
            seen |= chunk;
            chunk ^= word;
            std::memcpy(target + i, &chunk, 8);
        }
        // The last 0 to 7 bytes as one word, built without a call.
        uint64_t rest = 0;
        for (size_t k = 0; i + k < count; ++k) rest |= uint64_t{source[i + k]} << (8 * k);
        seen |= rest;
        rest ^= word;  // the key's phase restarts every 4 bytes, and i is a multiple of 8
        std::memcpy(target + i, &rest, 8);
        ascii = (seen & HighBits) == 0;
    } else {
        ascii = IsAscii(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    std::string cleaned;
    const bool valid = ascii || Engine::Utf8::IsValid(text);
    if (!valid) {
        cleaned = Engine::Utf8::Sanitize(text);
        text = cleaned;
    }
    if (text.size() >= 256)
        throw KorvaneException(Utility::Text::Format("String '{0}' is too long.", *value));
    if (!fourByteKey || !valid) {
        std::memcpy(bytes.data() + 1, text.data(), text.size());
        XorWithKey(bytes.data() + 1, text.size(), key);
    }
    bytes[0] = static_cast<uint8_t>(text.size());
    writer.Write(std::span<const uint8_t>(bytes.data(), text.size() + 1));
}

}  // namespace Korvane

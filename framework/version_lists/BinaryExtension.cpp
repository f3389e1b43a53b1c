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

using BinaryExtensionWords::HighBits;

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

// Repeating-key XOR with the checks and messages of the framework's XOR; the
// common 4-byte key goes eight bytes at a time. Returns whether the result is
// plain ASCII (and so valid UTF-8 as it stands).
bool XorWithKey(uint8_t* bytes, size_t count, ConstBytes key) {
    if (!key.present || key.size != 4) {
        Utility::Encryption::GetSelfXorBytes(MutableBytes(std::span(bytes, count)), key);
        return IsAscii(bytes, count);
    }
    uint64_t seen =
        BinaryExtensionWords::XorWords(bytes, bytes, count / 8, BinaryExtensionWords::KeyWord(key.data));
    for (size_t i = count & ~size_t{7}; i < count; ++i) {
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
    writer.WriteInPlace(MaxEncryptedStringBytes,
                        [&](uint8_t* out) { return WriteEncryptedString(out, value, key); });
}

uint8_t* BinaryExtension::WriteEncryptedStringSlow(uint8_t* out, std::string_view value, ConstBytes key) {
    std::string_view text = value;
    std::string cleaned;
    if (!IsAscii(reinterpret_cast<const uint8_t*>(text.data()), text.size()) &&
        !Engine::Utf8::IsValid(text)) {
        cleaned = Engine::Utf8::Sanitize(text);
        text = cleaned;
    }
    if (text.size() >= 256) throw KorvaneException(Utility::Text::Format("String '{0}' is too long.", value));
    std::memcpy(out + 1, text.data(), text.size());
    XorWithKey(out + 1, text.size(), key);
    *out = static_cast<uint8_t>(text.size());
    return out + 1 + text.size();
}

}  // namespace Korvane

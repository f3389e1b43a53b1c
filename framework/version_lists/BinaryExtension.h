#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "base/ByteStream.h"
#include "framework/core/Utility.h"

namespace Korvane {

// Texts under the usual 4-byte key are scrambled a word at a time.
namespace BinaryExtensionWords {
static_assert(std::endian::native == std::endian::little, "words are built and stored in memory order");
inline constexpr uint64_t HighBits = 0x8080808080808080ull;
// The key twice over: its phase restarts every 4 bytes.
inline uint64_t KeyWord(const uint8_t* key) noexcept {
    uint32_t half;
    std::memcpy(&half, key, 4);
    return half | uint64_t{half} << 32;
}
// XORs `words` whole words from `in` into `out` (which may be `in`); returns
// the OR of the words written, for an ASCII check.
inline uint64_t XorWords(const uint8_t* in, uint8_t* out, size_t words, uint64_t keyWord) noexcept {
    uint64_t seen = 0;
    for (size_t i = 0; i < words * 8; i += 8) {
        uint64_t word;
        std::memcpy(&word, in + i, 8);
        word ^= keyWord;
        seen |= word;
        std::memcpy(out + i, &word, 8);
    }
    return seen;
}
}  // namespace BinaryExtensionWords

// 7-bit encoded integers and short scrambled strings on the byte-stream
// reader and writer. The string reader works in one shared buffer: main
// thread only.
class BinaryExtension {
public:
    BinaryExtension() = delete;

    // One-byte numbers, the most common, are read inline.
    static int32_t Read7BitEncodedInt32(Engine::IO::BinaryReader& reader) {
        return static_cast<int32_t>(Read7BitEncodedUInt32(reader));
    }
    static void Write7BitEncodedInt32(Engine::IO::BinaryWriter& writer, int32_t value) {
        Write7Bit(writer, static_cast<uint32_t>(value));
    }
    static uint32_t Read7BitEncodedUInt32(Engine::IO::BinaryReader& reader) {
        const uint8_t first = reader.ReadByte();
        return first < 0x80 ? first : Read7BitEncodedUInt32After(reader, first);
    }
    static void Write7BitEncodedUInt32(Engine::IO::BinaryWriter& writer, uint32_t value) {
        Write7Bit(writer, value);
    }
    static int64_t Read7BitEncodedInt64(Engine::IO::BinaryReader& reader) {
        return static_cast<int64_t>(Read7BitEncodedUInt64(reader));
    }
    static void Write7BitEncodedInt64(Engine::IO::BinaryWriter& writer, int64_t value) {
        Write7Bit(writer, static_cast<uint64_t>(value));
    }
    static uint64_t Read7BitEncodedUInt64(Engine::IO::BinaryReader& reader) {
        const uint8_t first = reader.ReadByte();
        return first < 0x80 ? first : Read7BitEncodedUInt64After(reader, first);
    }
    static void Write7BitEncodedUInt64(Engine::IO::BinaryWriter& writer, uint64_t value) {
        Write7Bit(writer, value);
    }

    // A length byte and that many UTF-8 bytes XORed with the repeating key.
    // The length byte 0 reads as no text; a missing or empty text is written
    // as it.
    static std::optional<std::string> ReadEncryptedString(Engine::IO::BinaryReader& reader, ConstBytes key);
    // The same, appending the text to `appendTo`: false (nothing appended)
    // for no text. For readers that collect many strings in one buffer.
    static bool ReadEncryptedString(Engine::IO::BinaryReader& reader, ConstBytes key, std::string& appendTo);
    static void WriteEncryptedString(Engine::IO::BinaryWriter& writer,
                                     const std::optional<std::string_view>& value, ConstBytes key);

    // Writers that fill the stream's buffer in place (BinaryWriter::
    // WriteInPlace) write through these: each writes at `out` and returns the
    // end of what it wrote.
    static constexpr size_t MaxEncryptedStringBytes = 1 + 255 + 8;  // a word of slack for the last bytes
    static constexpr size_t Max7BitEncodedInt32Bytes = 5;
    static uint8_t* WriteEncryptedString(uint8_t* out, const std::optional<std::string_view>& value,
                                         ConstBytes key) {
        if (!value || value->empty()) {
            *out = 0;
            return out + 1;
        }
        if (key.present && key.size == 4 && value->size() < 256) {
            if (uint8_t* const end = WriteAsciiWithFourByteKey(out, *value, key.data)) return end;
        }
        return WriteEncryptedStringSlow(out, *value, key);
    }
    static uint8_t* Write7BitEncodedInt32(uint8_t* out, int32_t value) {
        return Write7Bit(out, static_cast<uint32_t>(value));
    }

private:
    // The common case inline: one pass copies, scrambles and tests for ASCII
    // sixteen bytes at a time. Null, with nothing written that counts, for
    // text that is not ASCII.
    static uint8_t* WriteAsciiWithFourByteKey(uint8_t* out, std::string_view text,
                                              const uint8_t* key) noexcept {
        const uint64_t word = BinaryExtensionWords::KeyWord(key);
        const auto* source = reinterpret_cast<const uint8_t*>(text.data());
        uint8_t* const target = out + 1;
        const size_t count = text.size();
        uint64_t seen = 0;
        size_t i = 0;
        const auto step = [&](size_t at) {
            uint64_t chunk;
            std::memcpy(&chunk, source + at, 8);
            seen |= chunk;
            chunk ^= word;
            std::memcpy(target + at, &chunk, 8);
        };
        for (; i + 16 <= count; i += 16) {
            step(i);
            step(i + 8);
        }
        if (i + 8 <= count) {
            step(i);
            i += 8;
        }
        // The last 0 to 7 bytes as one word, stored whole into the slack: a
        // text of eight bytes or more takes them from its last word.
        const size_t tail = count - i;
        uint64_t rest = 0;
        if (count >= 8) {
            if (tail > 0) {
                std::memcpy(&rest, source + count - 8, 8);
                rest >>= 8 * (8 - tail);
            }
        } else {
            for (size_t k = 0; k < tail; ++k) rest |= uint64_t{source[k]} << (8 * k);
        }
        seen |= rest;
        rest ^= word;
        std::memcpy(target + i, &rest, 8);
        if ((seen & BinaryExtensionWords::HighBits) != 0) return nullptr;
        *out = static_cast<uint8_t>(count);
        return target + count;
    }
    // Text that is not ASCII (checked as UTF-8, invalid text cleaned the way
    // the text converter cleans it), too long, or under another key.
    static uint8_t* WriteEncryptedStringSlow(uint8_t* out, std::string_view value, ConstBytes key);

    // The rest of a number whose first byte has its high bit set.
    static uint32_t Read7BitEncodedUInt32After(Engine::IO::BinaryReader& reader, uint8_t first);
    static uint64_t Read7BitEncodedUInt64After(Engine::IO::BinaryReader& reader, uint8_t first);
    // Inline: the writers of the lists call it for every count and index.
    template <class T>
    static uint8_t* Write7Bit(uint8_t* out, T value) {
        while (value >= 0x80) {
            *out++ = static_cast<uint8_t>(value | 0x80);
            value >>= 7;
        }
        *out++ = static_cast<uint8_t>(value);
        return out;
    }
    template <class T>
    static void Write7Bit(Engine::IO::BinaryWriter& writer, T value) {
        writer.WriteInPlace((sizeof(T) * 8 + 6) / 7, [value](uint8_t* out) { return Write7Bit(out, value); });
    }

    static std::array<uint8_t, 255> s_CachedBytes;
};

}  // namespace Korvane

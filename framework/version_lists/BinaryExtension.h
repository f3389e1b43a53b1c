#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/ByteStream.h"
#include "framework/core/Utility.h"

namespace Korvane {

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

private:
    // The rest of a number whose first byte has its high bit set.
    static uint32_t Read7BitEncodedUInt32After(Engine::IO::BinaryReader& reader, uint8_t first);
    static uint64_t Read7BitEncodedUInt64After(Engine::IO::BinaryReader& reader, uint8_t first);
    // Inline: the writers of the lists call it for every count and index.
    template <class T>
    static void Write7Bit(Engine::IO::BinaryWriter& writer, T value) {
        while (value >= 0x80) {
            writer.Write(static_cast<uint8_t>(value | 0x80));
            value >>= 7;
        }
        writer.Write(static_cast<uint8_t>(value));
    }

    static std::array<uint8_t, 255> s_CachedBytes;
};

}  // namespace Korvane

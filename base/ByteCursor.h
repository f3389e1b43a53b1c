#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// A bounds-checked little-endian reader over bytes in memory, with the 7-bit
// encoded integers of the binary formats. It reports by status and never
// throws: each caller turns a failure into its own error.
namespace Engine::IO {

enum class ReadStatus : uint8_t {
    Ok,
    EndOfData,       // the value runs past the end of the bytes
    Invalid7BitInt,  // more bytes than the value's width allows
    NegativeCount,   // a count below zero (FailedValue() holds it)
    NegativeLength,  // a string length below zero (FailedValue() holds it)
};

class ByteCursor {
public:
    explicit ByteCursor(std::span<const uint8_t> bytes) noexcept : m_Bytes(bytes) {}

    size_t Position() const noexcept { return m_Position; }
    size_t Remaining() const noexcept { return m_Bytes.size() - m_Position; }
    bool AtEnd() const noexcept { return m_Position == m_Bytes.size(); }
    // The number behind the last NegativeCount or NegativeLength.
    int64_t FailedValue() const noexcept { return m_FailedValue; }

    // A position past the end (or before the start) is EndOfData and leaves
    // the cursor where it was.
    [[nodiscard]] ReadStatus Seek(int64_t position) noexcept;
    [[nodiscard]] ReadStatus Skip(int64_t count) noexcept {
        return Seek(static_cast<int64_t>(m_Position) + count);
    }

    [[nodiscard]] ReadStatus ReadByte(uint8_t& value) noexcept {
        if (m_Position == m_Bytes.size()) return ReadStatus::EndOfData;
        value = m_Bytes[m_Position++];
        return ReadStatus::Ok;
    }
    [[nodiscard]] ReadStatus ReadInt32(int32_t& value) noexcept;

    // Seven bits a byte, low group first, the high bit set on every byte but
    // the last: at most 5 bytes for 32 bits and 10 for 64 bits.
    [[nodiscard]] ReadStatus Read7BitEncodedUInt32(uint32_t& value) noexcept {
        // Most counts and lengths take one byte.
        if (m_Position != m_Bytes.size() && m_Bytes[m_Position] < 0x80) {
            value = m_Bytes[m_Position++];
            return ReadStatus::Ok;
        }
        return Read7Bit(value);
    }
    [[nodiscard]] ReadStatus Read7BitEncodedInt32(int32_t& value) noexcept;
    [[nodiscard]] ReadStatus Read7BitEncodedUInt64(uint64_t& value) noexcept { return Read7Bit(value); }
    [[nodiscard]] ReadStatus Read7BitEncodedInt64(int64_t& value) noexcept;

    // A 7-bit encoded count of items that each take at least `minItemBytes`
    // bytes: a negative count is NegativeCount, one that the bytes left cannot
    // hold is EndOfData.
    [[nodiscard]] ReadStatus ReadCount(int64_t minItemBytes, int32_t& count) noexcept;
    // A 7-bit encoded byte count and that many bytes of UTF-8, as a view into
    // the bytes. Invalid UTF-8 is replaced (U+FFFD) into `scratch`, which the
    // view then refers to.
    [[nodiscard]] ReadStatus ReadString(std::string& scratch, std::string_view& text);

private:
    template <class T>
    ReadStatus Read7Bit(T& value) noexcept;

    std::span<const uint8_t> m_Bytes;
    size_t m_Position = 0;
    int64_t m_FailedValue = 0;
};

// The message of a failed read, as the streams and readers word it:
// "Unable to read beyond the end of the stream.", "7 bit encoded int is
// invalid.", "Count '-1' is invalid.", "String length '-1' is invalid.".
[[nodiscard]] std::string ReadStatusMessage(ReadStatus status, int64_t failedValue = 0);

}  // namespace Engine::IO

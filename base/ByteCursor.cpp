/*
 * Decodes little-endian and 7-bit encoded values from a span of bytes, checking the bytes left
 * before it touches them. The integer reads feed the larger ones: ReadCount and ReadString first
 * decode a 7-bit number and then hold it against Remaining(). A result is stored only on success,
 * but the cursor may already stand behind a number that was refused, so a caller that wants to
 * retry must Seek back. Negative numbers are kept in m_FailedValue for ReadStatusMessage.
 */
#include "base/ByteCursor.h"

#include <cstring>

#include "base/Utf8.h"

namespace Engine::IO {

namespace {

bool IsValidText(std::string_view text) noexcept {
    // Plain ASCII (the usual case) is checked a word at a time.
    constexpr uint64_t highBits = 0x8080808080808080u;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        // memcpy allows a load from an unaligned address. The byte order of the host does not
        // matter, since the mask tests the same bit in all eight bytes.
        std::memcpy(&word, text.data() + i, 8);
        if (word & highBits) return Utf8::IsValid(text);
    }
    // The last zero to seven bytes, which do not fill a word.
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return Utf8::IsValid(text);
    return true;
}

}  // namespace

ReadStatus ByteCursor::Seek(int64_t position) noexcept {
    // A position equal to the size is allowed; it is the state AtEnd() reports.
    if (position < 0 || position > static_cast<int64_t>(m_Bytes.size())) return ReadStatus::EndOfData;
    m_Position = static_cast<size_t>(position);
    return ReadStatus::Ok;
}

ReadStatus ByteCursor::ReadInt32(int32_t& value) noexcept {
    if (Remaining() < 4) return ReadStatus::EndOfData;
    const uint8_t* p = m_Bytes.data() + m_Position;
    m_Position += 4;
    value = static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                 uint32_t{p[3]} << 24);
    return ReadStatus::Ok;
}

template <class T>
ReadStatus ByteCursor::Read7Bit(T& value) noexcept {
    // Five groups of seven bits for 32-bit values, ten for 64-bit ones. The bytes AC 02 give 0x2C
    // + (2 << 7) = 44 + 256 = 300. Bits of the last group beyond the width of T are dropped, not
    // refused.
    constexpr int maxShift = sizeof(T) == 4 ? 35 : 70;
    T result = 0;
    for (int shift = 0; shift < maxShift; shift += 7) {
        uint8_t b;
        if (ReadByte(b) != ReadStatus::Ok) return ReadStatus::EndOfData;
        result |= static_cast<T>(static_cast<T>(b & 0x7F) << shift);
        if ((b & 0x80) == 0) {
            value = result;
            return ReadStatus::Ok;
        }
    }
    return ReadStatus::Invalid7BitInt;
}
// The inline methods in the header call this template from other translation units, so both widths
// are instantiated here.
template ReadStatus ByteCursor::Read7Bit(uint32_t&) noexcept;
template ReadStatus ByteCursor::Read7Bit(uint64_t&) noexcept;

ReadStatus ByteCursor::Read7BitEncodedInt32(int32_t& value) noexcept {
    uint32_t bits;
    const ReadStatus status = Read7BitEncodedUInt32(bits);
    // Negative numbers use all five bytes: FF FF FF FF 0F is -1.
    if (status == ReadStatus::Ok) value = static_cast<int32_t>(bits);
    return status;
}

ReadStatus ByteCursor::Read7BitEncodedInt64(int64_t& value) noexcept {
    uint64_t bits;
    const ReadStatus status = Read7Bit(bits);
    if (status == ReadStatus::Ok) value = static_cast<int64_t>(bits);
    return status;
}

ReadStatus ByteCursor::ReadCount(int64_t minItemBytes, int32_t& count) noexcept {
    int32_t read;
    if (const ReadStatus status = Read7BitEncodedInt32(read); status != ReadStatus::Ok) return status;
    if (read < 0) {
        m_FailedValue = read;
        return ReadStatus::NegativeCount;
    }
    // The product is computed in 64 bits. A count of 1000 items of at least 4 bytes with 100 bytes
    // left is refused here, before a caller makes room for 1000 items.
    if (read * minItemBytes > static_cast<int64_t>(Remaining())) return ReadStatus::EndOfData;
    count = read;
    return ReadStatus::Ok;
}

ReadStatus ByteCursor::ReadString(std::string& scratch, std::string_view& text) {
    int32_t length;
    if (const ReadStatus status = Read7BitEncodedInt32(length); status != ReadStatus::Ok) return status;
    if (length < 0) {
        m_FailedValue = length;
        return ReadStatus::NegativeLength;
    }
    if (static_cast<size_t>(length) > Remaining()) return ReadStatus::EndOfData;
    const std::string_view bytes(reinterpret_cast<const char*>(m_Bytes.data()) + m_Position,
                                 static_cast<size_t>(length));
    m_Position += static_cast<size_t>(length);
    // Valid text is not copied, so the view lives as long as the underlying bytes; repaired text
    // lives until `scratch` changes.
    if (IsValidText(bytes)) {
        text = bytes;
    } else {
        scratch = Utf8::Sanitize(bytes);
        text = scratch;
    }
    return ReadStatus::Ok;
}

// `failedValue` matters only for the two negative cases.
std::string ReadStatusMessage(ReadStatus status, int64_t failedValue) {
    switch (status) {
        case ReadStatus::Ok:
            return {};
        case ReadStatus::EndOfData:
            return "Unable to read beyond the end of the stream.";
        case ReadStatus::Invalid7BitInt:
            return "7 bit encoded int is invalid.";
        case ReadStatus::NegativeCount:
            return "Count '" + std::to_string(failedValue) + "' is invalid.";
        case ReadStatus::NegativeLength:
            return "String length '" + std::to_string(failedValue) + "' is invalid.";
    }
    return {};
}

}  // namespace Engine::IO

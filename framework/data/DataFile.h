#pragma once

#include <any>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the data services accept as file content: a text or a byte array,
// held by value or shared, inside a std::any.
namespace Korvane::DataFile {

using SharedText = std::shared_ptr<const std::string>;
using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

// The text a data object holds, or nullptr when it holds no text.
const std::string* TextOf(const std::any& data) noexcept;
// The bytes a data object holds, or nothing when it holds no byte array.
std::optional<std::span<const uint8_t>> BytesOf(const std::any& data) noexcept;
// The same as shared data, for slices that keep it: the held shared pointer,
// or a shared copy of a text or array held by value; null for other data.
SharedText SharedTextOf(const std::any& data);
SharedBytes SharedBytesOf(const std::any& data);
// The full name of the held value's class, for messages, with "." between
// namespaces. Absent data (an empty any or a null shared pointer) has no
// class: it throws std::invalid_argument, so that readers report it as a
// failed read rather than as data of another kind.
std::string TypeNameOf(const std::any& data);

// The position of the first CR or LF at or after `from`, or the text's size.
inline size_t FindLineBreak(std::string_view text, size_t from) noexcept {
    const char* p = text.data() + from;
    const char* const end = text.data() + text.size();
    // Eight bytes at a time: a byte of `word ^ repeated(c)` is zero where
    // the word holds c. The lowest byte that the zero test marks is always a
    // true zero, so the first break found is the first in the text.
    static_assert(std::endian::native == std::endian::little);
    constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        const uint64_t lf = word ^ (ones * '\n'), cr = word ^ (ones * '\r');
        const uint64_t found = ((lf - ones) & ~lf & highs) | ((cr - ones) & ~cr & highs);
        if (found)
            return static_cast<size_t>(p - text.data()) + static_cast<size_t>(std::countr_zero(found) / 8);
        p += 8;
    }
    while (p != end && *p != '\n' && *p != '\r') ++p;
    return static_cast<size_t>(p - text.data());
}

// True when the asset name ends with ".bytes" (letter case counts), the
// ending that selects a file's binary form.
bool HasBytesExtension(std::string_view assetName) noexcept;

}  // namespace Korvane::DataFile

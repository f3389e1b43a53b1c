#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 helpers shared by everything that counts or cuts characters.
namespace Engine::Utf8 {

inline constexpr char32_t ReplacementCharacter = 0xFFFD;

// Decodes the code point at `pos`, advancing it. An invalid sequence (bad
// lead byte, bad continuation, overlong form, surrogate, beyond U+10FFFF or
// cut short) yields U+FFFD and advances past its maximal valid prefix, at
// least one byte.
char32_t Decode(std::string_view text, size_t& pos) noexcept;

// Appends the UTF-8 form of `codePoint` (U+FFFD for a surrogate or a value
// beyond U+10FFFF).
void Append(std::string& out, char32_t codePoint);

// The text with every invalid sequence replaced by U+FFFD.
[[nodiscard]] std::string Sanitize(std::string_view text);
[[nodiscard]] bool IsValid(std::string_view text) noexcept;

// Number of code points (an invalid sequence counts as one).
[[nodiscard]] size_t Length(std::string_view text) noexcept;

// Byte length of the longest prefix of `text` that ends on a code point
// boundary and is at most `maxBytes` long.
[[nodiscard]] size_t PrefixOnBoundary(std::string_view text, size_t maxBytes) noexcept;

// Cells a code point takes on a character grid: 2 for East Asian wide and
// fullwidth characters (CJK, Hangul, fullwidth forms, wide emoji), else 1.
// The UI toolkit's width model, the terminal and the console all use it.
int DisplayWidth(char32_t codePoint) noexcept;
// Cells of a whole text (an invalid sequence counts as one cell).
size_t DisplayWidth(std::string_view text) noexcept;

}  // namespace Engine::Utf8

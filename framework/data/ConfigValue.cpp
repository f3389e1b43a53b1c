#include "framework/data/ConfigValue.h"

#include <charconv>
#include <limits>
#include <string>

namespace Korvane::Config::ConfigValue {

namespace {
bool IsSpace(char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}
std::string_view Trim(std::string_view text) noexcept {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}
// Takes one leading sign off; true for a minus.
bool TakeSign(std::string_view& text) noexcept {
    if (text.empty() || (text.front() != '+' && text.front() != '-')) return false;
    const bool negative = text.front() == '-';
    text.remove_prefix(1);
    return negative;
}
}  // namespace

bool ToBoolean(std::string_view text) noexcept {
    text = Trim(text);
    if (text.size() != 4) return false;
    constexpr std::string_view word = "true";
    for (size_t i = 0; i < word.size(); ++i) {
        if ((text[i] | 0x20) != word[i]) return false;
    }
    return true;
}

int32_t ToInt32(std::string_view text) noexcept {
    text = Trim(text);
    const bool negative = TakeSign(text);
    if (text.empty()) return 0;
    int64_t value = 0;
    for (char c : text) {
        if (!IsDigit(c)) return 0;
        value = value * 10 + (c - '0');
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return 0;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) return 0;
    return static_cast<int32_t>(value);
}

float ToSingle(std::string_view text) noexcept {
    text = Trim(text);
    const bool negative = TakeSign(text);
    // Digits, with group separators allowed before the point; then the rest
    // as from_chars reads it, which must be a fraction and an exponent only.
    std::string digits;
    size_t integerEnd = 0;
    bool anyDigit = false;
    bool grouped = false;
    while (integerEnd < text.size() && (IsDigit(text[integerEnd]) || text[integerEnd] == ',')) {
        if (text[integerEnd] == ',') {
            if (!anyDigit) return 0;
            grouped = true;
        } else {
            anyDigit = true;
        }
        ++integerEnd;
    }
    if (integerEnd < text.size() && text[integerEnd] == '.') {
        if (integerEnd + 1 < text.size() && IsDigit(text[integerEnd + 1])) anyDigit = true;
    }
    if (!anyDigit) return 0;
    // Up to seven digits with at most a point among them: the digits are
    // exact as a float, and so is the power of ten they are divided by, so
    // the one rounding of the division gives the nearest float, as
    // from_chars would read the text.
    if (!grouped) {
        size_t end = integerEnd;
        if (end < text.size() && text[end] == '.') {
            ++end;
            while (end < text.size() && IsDigit(text[end])) ++end;
        }
        const size_t digitCount = end - (end > integerEnd ? 1 : 0);
        if (end == text.size() && digitCount <= 7) {
            int32_t integer = 0;
            for (char c : text)
                if (c != '.') integer = integer * 10 + (c - '0');
            constexpr float powers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
            const float value = static_cast<float>(integer) / powers[digitCount - integerEnd];
            return negative ? -value : value;
        }
    }
    std::string_view number = text;
    if (grouped) {
        for (char c : text.substr(0, integerEnd)) {
            if (c != ',') digits += c;
        }
        digits.append(text.substr(integerEnd));
        number = digits;
    }
    float value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return 0;
    return negative ? -value : value;
}

}  // namespace Korvane::Config::ConfigValue

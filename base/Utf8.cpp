#include "base/Utf8.h"

namespace Engine::Utf8 {

char32_t Decode(std::string_view text, size_t& pos) noexcept {
    const auto byteAt = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byteAt(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int need;
    char32_t cp;
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        ++pos;
        return ReplacementCharacter;
    }
    size_t i = pos + 1;
    for (int k = 0; k < need; ++k, ++i) {
        if (i >= text.size()) {
            pos = i;
            return ReplacementCharacter;
        }
        const uint8_t b = byteAt(i);
        const uint8_t min = k == 0 ? lo : 0x80;
        const uint8_t max = k == 0 ? hi : 0xBF;
        if (b < min || b > max) {
            pos = i;
            return ReplacementCharacter;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    pos = i;
    return cp;
}

void Append(std::string& out, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = ReplacementCharacter;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool IsValid(std::string_view text) noexcept {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = pos;
        if (Decode(text, pos) == ReplacementCharacter) {
            // A genuine U+FFFD is three bytes EF BF BD.
            if (pos - start != 3 || text.compare(start, 3, "\xEF\xBF\xBD") != 0) return false;
        }
    }
    return true;
}

std::string Sanitize(std::string_view text) {
    if (IsValid(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    size_t pos = 0;
    while (pos < text.size()) Append(out, Decode(text, pos));
    return out;
}

size_t Length(std::string_view text) noexcept {
    size_t count = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        Decode(text, pos);
        ++count;
    }
    return count;
}

size_t PrefixOnBoundary(std::string_view text, size_t maxBytes) noexcept {
    size_t pos = 0;
    size_t last = 0;
    while (pos < text.size()) {
        Decode(text, pos);
        if (pos > maxBytes) break;
        last = pos;
    }
    return last;
}

}  // namespace Engine::Utf8

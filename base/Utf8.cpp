/*
 * Decodes, encodes, checks and measures UTF-8 text one code point at a time. Decode is the single
 * place that judges whether bytes are well formed, and the functions that walk a string loop over
 * it with a shared byte position. Malformed input is never an error: it comes back as
 * ReplacementCharacter and the position still moves on, which is what makes those loops end.
 * Append is the inverse and emits only well-formed sequences, so Sanitize can repair text by
 * chaining the two.
 */
#include "base/Utf8.h"

#include <algorithm>
#include <iterator>

namespace Engine::Utf8 {

namespace {

// Both ends are inclusive. DisplayWidth searches the table by `first`, so a new entry must keep it
// sorted and free of overlaps.
struct Range {
    char32_t first;
    char32_t last;
};

// East Asian Width W and F (Unicode 15), sorted and disjoint.
constexpr Range WideRanges[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x2E99},   {0x2E9B, 0x2EF3},   {0x2F00, 0x2FD5},   {0x2FF0, 0x2FFB},   {0x3000, 0x303E},
    {0x3041, 0x3096},   {0x3099, 0x30FF},   {0x3105, 0x312F},   {0x3131, 0x318E},   {0x3190, 0x31E3},
    {0x31F0, 0x321E},   {0x3220, 0x3247},   {0x3250, 0x4DBF},   {0x4E00, 0xA48C},   {0xA490, 0xA4C6},
    {0xA960, 0xA97C},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE52},
    {0xFE54, 0xFE66},   {0xFE68, 0xFE6B},   {0xFF01, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x16FF0, 0x16FF1}, {0x17000, 0x187F7}, {0x18800, 0x18CD5}, {0x18D00, 0x18D08}, {0x1AFF0, 0x1AFF3},
    {0x1AFF5, 0x1AFFB}, {0x1AFFD, 0x1AFFE}, {0x1B000, 0x1B122}, {0x1B132, 0x1B132}, {0x1B150, 0x1B152},
    {0x1B155, 0x1B155}, {0x1B164, 0x1B167}, {0x1B170, 0x1B2FB}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F202}, {0x1F210, 0x1F23B}, {0x1F240, 0x1F248},
    {0x1F250, 0x1F251}, {0x1F260, 0x1F265}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C},
    {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4},
    {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E},
    {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F},
    {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF},
    {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A},
    {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FA7C}, {0x1FA80, 0x1FA88}, {0x1FA90, 0x1FABD},
    {0x1FABF, 0x1FAC5}, {0x1FACE, 0x1FADB}, {0x1FAE0, 0x1FAE8}, {0x1FAF0, 0x1FAF8}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

}  // namespace

// Requires pos < text.size(), as the lead byte is read unchecked. Advances pos by at least one
// byte.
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
    // C0 and C1 are left out because they could only start overlong forms of values below 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        // E0 followed by a byte below A0 would encode a value under 0x800, which belongs in two
        // bytes.
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        // F4 8F BF BF is U+10FFFF, the last code point; a larger second byte would pass it.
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
            // The offending byte is not consumed, since it may start a valid character: E2 82 41
            // gives one replacement and then 'A'.
            pos = i;
            return ReplacementCharacter;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    pos = i;
    return cp;
}

void Append(std::string& out, char32_t cp) {
    // Surrogates and values past U+10FFFF have no UTF-8 form.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = ReplacementCharacter;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC, for example, splits into 2, 02 and 2C and becomes E2 82 AC.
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
    // A guess, not a bound: one bad byte can become three, and the string then grows by itself.
    out.reserve(text.size() + 8);
    size_t pos = 0;
    while (pos < text.size()) Append(out, Decode(text, pos));
    return out;
}

// Counts code points, with each malformed run that Decode replaces counting as one.
size_t Length(std::string_view text) noexcept {
    size_t count = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        Decode(text, pos);
        ++count;
    }
    return count;
}

// Returns the longest prefix length within maxBytes that splits no sequence. For 'a' followed by
// the three-byte U+20AC and a limit of 3, the second step reaches 4, so the result is 1.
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

int DisplayWidth(char32_t codePoint) noexcept {
    // Also guarantees that the search below never returns the first entry, so std::prev stays
    // inside the table.
    if (codePoint < WideRanges[0].first) return 1;
    const auto* after = std::upper_bound(std::begin(WideRanges), std::end(WideRanges), codePoint,
                                         [](char32_t c, const Range& range) { return c < range.first; });
    // The entry before `after` is the last one starting at or below the code point, hence the only
    // one that can contain it. 0x1160 lands on the range ending at 0x115F and gets 1; 0x3042 lies
    // within 0x3041 to 0x3096 and gets 2.
    return codePoint <= std::prev(after)->last ? 2 : 1;
}

// Sums code points independently, so a combining mark such as U+0301 still adds 1, as does each
// replacement for malformed bytes.
size_t DisplayWidth(std::string_view text) noexcept {
    size_t width = 0;
    for (size_t pos = 0; pos < text.size();) width += static_cast<size_t>(DisplayWidth(Decode(text, pos)));
    return width;
}

}  // namespace Engine::Utf8

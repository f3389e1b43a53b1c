/*
 * Turns a pattern with numbered placeholders and its arguments into text. The public Format calls
 * refuse a missing pattern, then borrow a per-thread scratch buffer, into which the pattern parser
 * copies literal text and appends the arguments through FormatArg::AppendTo. That method picks a
 * path by the argument's kind: integers are split into sign and magnitude, and floating values go
 * through printf or to_chars. A specifier that is not one letter plus digits is read as a custom
 * digit pattern. Malformed patterns and specifiers end in FormatError, a missing pattern or
 * argument list in KorvaneException.
 */
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>

#include "base/Utf8.h"
#include "framework/core/KorvaneException.h"
#include "framework/core/Utility.h"

namespace Korvane {
namespace {

// ---- number formatting -------------------------------------------------

struct NumberFormat {
    char kind = 0;       // upper-case standard specifier, 0 for none
    bool lower = false;  // x or e written in lower case
    int precision = -1;  // -1 when not given
};

// Indexes, widths and precisions stay below this: the patterns come from
// downloaded dictionaries, and a precision of nine digits would take seconds
// and gigabytes to print.
constexpr int FormatLimit = 1000000;

// A standard format is one letter and an optional precision of up to 9 digits.
bool ParseStandard(std::string_view format, NumberFormat& number) {
    if (format.empty()) return true;
    const char c = format[0];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    int precision = -1;
    if (format.size() > 1) {
        // At most nine digits reach the loop, so the int cannot overflow before the range check
        // below.
        if (format.size() > 10) return false;
        precision = 0;
        for (char d : format.substr(1)) {
            if (d < '0' || d > '9') return false;
            precision = precision * 10 + (d - '0');
        }
        if (precision >= FormatLimit) throw FormatError("Format specifier was invalid.");
    }
    // Clearing bit 0x20 makes an ASCII lower-case letter upper-case and leaves an upper-case one
    // alone; other characters were ruled out above.
    number.kind = static_cast<char>(c & ~0x20);
    number.lower = c >= 'a';
    number.precision = precision;
    return true;
}

// Puts a comma wherever the number of digits still to come is a multiple of three: "1234567" gets
// one with 6 left and one with 3 left. A sign would be counted as a digit, so callers keep it
// apart.
void AppendGrouped(std::string& out, std::string_view digits) {
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
}

// printf of one double with a precision; sized to the result, since a large
// value or precision does not fit any fixed buffer.
std::string PrintfRaw(const char* format, int precision, double value) {
    char buf[128];
    const int len = std::snprintf(buf, sizeof buf, format, precision, value);
    if (len < 0) throw FormatError("Format specifier was invalid.");
    if (static_cast<size_t>(len) < sizeof buf) return std::string(buf, static_cast<size_t>(len));
    // The length from snprintf leaves out the terminator, so the second pass is told size() + 1
    // and writes its zero onto the one the string already ends with.
    std::string text(static_cast<size_t>(len), '\0');
    std::snprintf(text.data(), text.size() + 1, format, precision, value);
    return text;
}

// Adds one unit in the last digit of a decimal text ("-9.99" -> "-10.00").
void IncrementLastDigit(std::string& text, size_t end) {
    size_t i = end;
    while (i > 0) {
        --i;
        char& c = text[i];
        if (c == '.') continue;
        if (c < '0' || c > '9') {
            text.insert(i + 1, 1, '1');
            return;
        }
        if (c != '9') {
            ++c;
            return;
        }
        c = '0';
    }
    text.insert(0, 1, '1');
}

// printf ("%.*f" or "%.*e") rounding half away from zero, the usual rule for
// numbers shown to people (1.125 to two places is 1.13): the exact value is
// cut one place further, then rounded by hand. printf alone rounds exact
// halves to even.
std::string Printf(const char* format, int precision, double value) {
    // The rounding mode outlives this call, so the destructor puts the old one back even when
    // PrintfRaw throws.
    struct TruncatingRound {
        const int saved = std::fegetround();
        TruncatingRound() { std::fesetround(FE_TOWARDZERO); }
        ~TruncatingRound() { std::fesetround(saved); }
    };
    std::string text;
    {
        // With truncation the extra digit is a true digit of the value, and testing it against 5
        // is enough. Rounding here too would round twice: 0.1249 to two places would become 0.125
        // and then 0.13 instead of 0.12.
        const TruncatingRound round;
        text = PrintfRaw(format, precision + 1, value);
    }
    // The format's last letter tells the two shapes apart. Only the text before 'e' is rounded;
    // the exponent is set aside and joined on again at the end.
    const bool scientific = format[std::strlen(format) - 1] == 'e';
    const size_t mantissaEnd = scientific ? text.find('e') : text.size();
    // 2.5 to no places is printed as "2.5": the 5 asks for rounding up, the cut leaves "2", and
    // the increment makes it "3".
    const bool roundUp = text[mantissaEnd - 1] >= '5';
    size_t cut = mantissaEnd - 1;  // drop the extra digit
    if (precision == 0) --cut;     // and the point before it
    std::string exponent = text.substr(mantissaEnd);
    text.resize(cut);
    if (roundUp) {
        IncrementLastDigit(text, text.size());
        // 9.99e+02 rounds to 10.00e+02: one digit back into the exponent.
        if (scientific) {
            const size_t firstDigit = text.find_first_of("0123456789");
            const size_t point = text.find('.');
            if ((point == std::string::npos ? text.size() : point) - firstDigit > 1) {
                // The swap turns "10.00" into "1.000" and dropping the last digit leaves "1.00",
                // while the exponent goes from +02 to +03. Without a point, "10" just loses its
                // zero.
                if (point != std::string::npos) std::swap(text[point], text[point - 1]);
                text.pop_back();
                const int e = std::atoi(exponent.c_str() + 1) + 1;
                char buf[16];
                std::snprintf(buf, sizeof buf, "e%+03d", e);
                exponent = buf;
            }
        }
    }
    return text + exponent;
}

std::string FixedDigits(double value, int decimals) {
    return Printf("%.*f", decimals, value);
}

// "1.5E+003" style: mantissa with `decimals` digits, exponent of at least
// `expDigits` digits.
std::string Scientific(double value, int decimals, int expDigits, bool lower) {
    const std::string text = Printf("%.*e", decimals, value);
    auto e = text.find('e');
    std::string mantissa = text.substr(0, e);
    int exponent = std::atoi(text.c_str() + e + 1);
    std::string exp = std::to_string(std::abs(exponent));
    while (static_cast<int>(exp.size()) < expDigits) exp.insert(exp.begin(), '0');
    return mantissa + (lower ? "e" : "E") + (exponent < 0 ? "-" : "+") + exp;
}

// Shortest round-trip digits of a finite value: digits without a point and
// the decimal exponent of the first digit.
void ShortestDigits(double value, bool isFloat, std::string& digits, int& exponent) {
    char buf[64];
    std::to_chars_result r =
        isFloat
            ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(value), std::chars_format::scientific)
            : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
    auto e = text.find('e');
    digits.clear();
    for (char c : text.substr(0, e)) {
        if (c >= '0' && c <= '9') digits.push_back(c);
    }
    // from_chars takes a minus sign but no plus, so a '+' is stepped over first.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
}

// General form of shortest digits: fixed for exponents in [-4, threshold),
// scientific ("1E+15") otherwise.
std::string GeneralFromDigits(bool negative, const std::string& digits, int exponent, int threshold,
                              bool lower) {
    std::string out = negative ? "-" : "";
    // Digits "15" with exponent 20 give "1.5E+20". The exponent is padded to two digits, so 5 is
    // written as "E+05".
    if (exponent >= threshold || exponent < -4) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += lower ? "e" : "E";
        out += exponent < 0 ? '-' : '+';
        std::string exp = std::to_string(std::abs(exponent));
        if (exp.size() < 2) exp.insert(exp.begin(), '0');
        out += exp;
    } else if (exponent < 0) {
        out += "0.";
        // Exponent -1 is the first place after the point, so -3 needs two zeros: digits "25"
        // become "0.0025".
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out += digits;
    } else {
        // Exponent 3 means four integer digits: "15" is filled up to "1500", while "12345" is
        // split into "1234.5".
        const size_t intDigits = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= intDigits) {
            out += digits;
            out.append(intDigits - digits.size(), '0');
        } else {
            out.append(digits, 0, intDigits);
            out += '.';
            out.append(digits, intDigits);
        }
    }
    return out;
}

std::string GeneralShortest(double value, bool isFloat, bool lower = false) {
    // Zero is settled here, with signbit telling -0.0 from 0.0, because the test value < 0 below
    // is false for both.
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    std::string digits;
    int exponent = 0;
    ShortestDigits(std::fabs(value), isFloat, digits, exponent);
    return GeneralFromDigits(value < 0, digits, exponent, isFloat ? 7 : 15, lower);
}

// One significant digit stands before the point, hence precision - 1 decimals, and precision must
// be at least 1. 1500 with precision 3 prints as "1.50e+03", is trimmed to digits "15" with
// exponent 3, and comes out as "1.5E+03" because the exponent reaches the threshold.
std::string GeneralPrecision(double value, int precision, bool lower) {
    const std::string text = Printf("%.*e", precision - 1, std::fabs(value));
    auto e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c >= '0' && c <= '9') digits.push_back(c);
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int exponent = std::atoi(text.c_str() + e + 1);
    return GeneralFromDigits(value < 0 && digits != "0", digits, exponent, precision, lower);
}

// General form of an integer's digits cut to `precision` significant digits,
// rounded half away from zero: 12345 with G3 gives "1.23E+04".
std::string GeneralRounded(bool negative, const std::string& digits, int precision, bool lower) {
    const size_t kept = static_cast<size_t>(precision);
    std::string rounded = digits.substr(0, kept);
    int exponent = static_cast<int>(digits.size()) - 1;
    // The caller passes more digits than `precision`, so digits[kept] exists. 9996 with G3 keeps
    // "999", sees the 6, carries through all three nines and ends as "100" with the exponent
    // raised from 3 to 4, which gives "1E+04".
    if (digits[kept] >= '5') {
        size_t i = kept;
        while (i > 0 && rounded[i - 1] == '9') rounded[--i] = '0';
        if (i == 0) {
            rounded.insert(rounded.begin(), '1');
            rounded.pop_back();
            ++exponent;
        } else {
            ++rounded[i - 1];
        }
    }
    while (rounded.size() > 1 && rounded.back() == '0') rounded.pop_back();
    return GeneralFromDigits(negative, rounded, exponent, precision, lower);
}

// Custom numeric format: '0' and '#' digit places, '.', ',' for grouping,
// '%' multiplies by 100; anything else (and quoted text) is literal.
std::string CustomNumber(double value, std::string_view format) {
    // Split at the decimal point into integer and fraction patterns.
    int intZeros = 0, fracZeros = 0, fracHashes = 0;
    bool grouping = false, percent = false, seenPoint = false;
    // This pass only counts places and sets flags. It skips quoted and escaped text just as the
    // second pass does, so a '0' in quotes is no digit place. It also throws on an unclosed quote,
    // which lets the second pass use `end` without a test.
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '\'' || c == '"') {
            auto end = format.find(c, i + 1);
            if (end == std::string_view::npos) throw FormatError("Format specifier was invalid.");
            i = end;
        } else if (c == '\\') {
            ++i;
        } else if (c == '.') {
            seenPoint = true;
        } else if (c == '0' || c == '#') {
            if (seenPoint) {
                (c == '0' ? fracZeros : fracHashes)++;
                // A '0' makes the '#' places before it fixed as well: "0.#0" counts two fixed
                // decimals and no optional one.
                if (c == '0') fracZeros += fracHashes, fracHashes = 0;
            } else if (c == '0') {
                ++intZeros;
            }
        } else if (c == ',' && !seenPoint) {
            grouping = true;
        } else if (c == '%') {
            percent = true;
        }
    }
    if (percent) value *= 100;
    const int decimals = fracZeros + fracHashes;
    std::string fixed = FixedDigits(std::fabs(value), decimals);
    std::string intPart = fixed.substr(0, fixed.find('.'));
    std::string fracPart = decimals > 0 ? fixed.substr(fixed.find('.') + 1) : "";
    // Optional decimals go only while they are zeros: 1.5 with "0.0##" is printed as "1.500" and
    // cut back to "1.5".
    while (static_cast<int>(fracPart.size()) > fracZeros && !fracPart.empty() && fracPart.back() == '0')
        fracPart.pop_back();
    // Without a '0' before the point, a zero integer part disappears: 0.5 with "#.##" shows as
    // ".5".
    if (intPart == "0" && intZeros == 0) intPart.clear();
    while (static_cast<int>(intPart.size()) < intZeros) intPart.insert(intPart.begin(), '0');
    std::string number;
    if (grouping) {
        // Padding came first, so its zeros are grouped too: 5 with "0,000" becomes "0005" and then
        // "0,005".
        AppendGrouped(number, intPart);
    } else {
        number = intPart;
    }
    if (!fracPart.empty()) number += "." + fracPart;
    // The sign depends on the digits left after rounding: -0.001 with "0.00" prints as "0.00",
    // without a minus.
    const bool negative = value < 0 && number.find_first_not_of("0.,") != std::string::npos;

    // Lay the number into the pattern: literals before the first digit place,
    // the number, literals after the last one.
    std::string out;
    bool numberWritten = false;
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '\'' || c == '"') {
            auto end = format.find(c, i + 1);
            out.append(format.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '\\') {
            if (i + 1 < format.size()) out.push_back(format[++i]);
        } else if (c == '0' || c == '#' || c == '.' || c == ',') {
            // The whole number goes out at the first place character, point or comma. Later ones
            // write nothing, since the first pass has already taken them into account.
            if (!numberWritten) {
                if (negative) out.push_back('-');
                out += number;
                numberWritten = true;
            }
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Decimal forms work on the sign and the plain digits of the magnitude; `bits` and `width`, in
// bytes, serve 'X' alone. N and F append literal zeros instead of going through double, which
// keeps every digit of a large 64-bit value.
std::string FormatInteger(bool negative, uint64_t magnitude, uint64_t bits, int width,
                          std::string_view format) {
    NumberFormat number;
    if (!ParseStandard(format, number)) {
        const double value = negative ? -static_cast<double>(magnitude) : static_cast<double>(magnitude);
        return CustomNumber(value, format);
    }
    const std::string digits = std::to_string(magnitude);
    const std::string sign = negative ? "-" : "";
    switch (number.kind) {
        case 'G':
            // A missing or zero precision shows all digits, as does a number that already fits.
            if (number.precision > 0 && digits.size() > static_cast<size_t>(number.precision)) {
                return GeneralRounded(negative, digits, number.precision, number.lower);
            }
            return sign + digits;
        case 0:
        case 'R':
            return sign + digits;
        case 'D': {
            std::string padded = digits;
            // Precision is the least number of digits and the sign is not counted: -5 with D3
            // gives "-005".
            if (number.precision > static_cast<int>(padded.size()))
                padded.insert(0, static_cast<size_t>(number.precision) - padded.size(), '0');
            return sign + padded;
        }
        case 'X': {
            // A negative value has ones above its own width, and the mask removes them: -1 in a
            // two-byte type gives "FFFF". Width 8 must skip the mask, because shifting a 64-bit
            // value by 64 is undefined.
            if (width < 8) bits &= (uint64_t{1} << (width * 8)) - 1;
            char buf[32];
            auto r = std::to_chars(buf, buf + sizeof buf, bits, 16);
            std::string hex(buf, r.ptr);
            if (!number.lower) {
                for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            if (number.precision > static_cast<int>(hex.size()))
                hex.insert(0, static_cast<size_t>(number.precision) - hex.size(), '0');
            return hex;
        }
        case 'N': {
            std::string out = sign;
            AppendGrouped(out, digits);
            const int decimals = number.precision < 0 ? 2 : number.precision;
            if (decimals > 0) out += "." + std::string(static_cast<size_t>(decimals), '0');
            return out;
        }
        case 'F': {
            const int decimals = number.precision < 0 ? 2 : number.precision;
            return sign + digits +
                   (decimals > 0 ? "." + std::string(static_cast<size_t>(decimals), '0') : "");
        }
        case 'E':
        case 'P': {
            const double value = negative ? -static_cast<double>(magnitude) : static_cast<double>(magnitude);
            if (number.kind == 'E')
                return Scientific(value, number.precision < 0 ? 6 : number.precision, 3, number.lower);
            return FixedDigits(value * 100, number.precision < 0 ? 2 : number.precision) + " %";
        }
        default:
            throw FormatError("Format specifier was invalid.");
    }
}

std::string FormatFloating(double value, bool isFloat, std::string_view format) {
    // NaN and the infinities have no digits to lay out, so they get fixed text whatever the format
    // says.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    NumberFormat number;
    if (!ParseStandard(format, number)) return CustomNumber(value, format);
    switch (number.kind) {
        case 0:
        case 'R':
            return GeneralShortest(value, isFloat, number.lower);
        case 'G':
            if (number.precision <= 0) return GeneralShortest(value, isFloat, number.lower);
            return GeneralPrecision(value, number.precision, number.lower);
        case 'F':
            return FixedDigits(value, number.precision < 0 ? 2 : number.precision);
        case 'N': {
            // AppendGrouped needs digits without a sign, so the absolute value is printed. The
            // minus is added only if a nonzero digit survived rounding: -0.001 with N2 gives
            // "0.00".
            std::string fixed = FixedDigits(std::fabs(value), number.precision < 0 ? 2 : number.precision);
            auto point = fixed.find('.');
            std::string out = (value < 0 && fixed.find_first_not_of("0.") != std::string::npos) ? "-" : "";
            AppendGrouped(out, std::string_view(fixed).substr(0, point));
            if (point != std::string::npos) out += fixed.substr(point);
            return out;
        }
        case 'E':
            return Scientific(value, number.precision < 0 ? 6 : number.precision, 3, number.lower);
        case 'P':
            // 0.125 with P gives "12.50 %": the value is scaled first, then rounded to the default
            // two places.
            return FixedDigits(value * 100, number.precision < 0 ? 2 : number.precision) + " %";
        default:  // D and X included: integers only
            throw FormatError("Format specifier was invalid.");
    }
}

// ---- placeholders ------------------------------------------------------

// A deque, so that a nested call's new buffer never moves the outer ones.
struct BufferStack {
    std::deque<std::string> buffers;
    // Number of leases open on this thread, and so the index of the next buffer to hand out.
    size_t depth = 0;
};
thread_local BufferStack s_CachedStringBuilder;

// Lends one scratch string for the lifetime of the object. A custom argument that calls Format
// while it is being appended gets the next string, so the outer text is not overwritten. Leases
// must end in the reverse order of their start, as locals do, because the destructor only steps
// the depth back.
class BufferLease {
public:
    BufferLease() : m_Stack(s_CachedStringBuilder) {
        if (m_Stack.buffers.size() <= m_Stack.depth) {
            m_Stack.buffers.emplace_back();
            m_Stack.buffers.back().reserve(1024);
        }
        m_Buffer = &m_Stack.buffers[m_Stack.depth++];
        // Clearing on entry also covers an earlier call that ended in an exception and left
        // half-written text behind.
        m_Buffer->clear();
    }
    ~BufferLease() { --m_Stack.depth; }
    BufferLease(const BufferLease&) = delete;
    BufferLease& operator=(const BufferLease&) = delete;
    std::string& Buffer() { return *m_Buffer; }

private:
    BufferStack& m_Stack;
    std::string* m_Buffer;
};

void AppendPadded(std::string& out, const FormatArg& arg, std::string_view format, int width) {
    if (width == 0) {
        arg.AppendTo(out, format);
        return;
    }
    // A position, not a pointer, because appending may move the string's storage.
    const size_t start = out.size();
    arg.AppendTo(out, format);
    // Only the argument's own text is measured, by Utf8::Length and not in bytes, and text longer
    // than the width is never cut. With width 5, "abc" gets two spaces in front; with -5, two
    // behind.
    const size_t chars = Engine::Utf8::Length(std::string_view(out).substr(start));
    const size_t target = static_cast<size_t>(width < 0 ? -static_cast<int64_t>(width) : width);
    if (chars >= target) return;
    if (width > 0) {
        out.insert(start, target - chars, ' ');
    } else {
        out.append(target - chars, ' ');
    }
}

[[noreturn]] void BadFormat() {
    throw FormatError("Input string was not in a correct format.");
}

// Scans the pattern once: a doubled brace gives a single one, a run of plain text is copied in one
// go, and a placeholder is read as index, optional width and optional format. "{0,-8:F2}" gives
// index 0, width -8 and item format "F2". On an error, `out` keeps what was written so far.
void FormatInto(std::string& out, std::string_view format, std::span<const FormatArg> args) {
    const size_t n = format.size();
    size_t i = 0;
    while (i < n) {
        const char c = format[i];
        if (c == '}') {
            if (i + 1 < n && format[i + 1] == '}') {
                out.push_back('}');
                i += 2;
                continue;
            }
            BadFormat();
        }
        if (c != '{') {
            // A plain loop: find_first_of calls memchr once per character.
            size_t next = i + 1;
            while (next < n && format[next] != '{' && format[next] != '}') ++next;
            out.append(format.substr(i, next - i));
            i = next;
            continue;
        }
        if (i + 1 < n && format[i + 1] == '{') {
            out.push_back('{');
            i += 2;
            continue;
        }
        ++i;  // past '{'
        if (i >= n || format[i] < '0' || format[i] > '9') BadFormat();
        size_t index = 0;
        while (i < n && format[i] >= '0' && format[i] <= '9') {
            index = index * 10 + static_cast<size_t>(format[i] - '0');
            // Tested after each digit, so a long run of digits is refused long before the value
            // could overflow; the width below follows the same rule.
            if (index >= size_t{FormatLimit}) BadFormat();
            ++i;
        }
        while (i < n && format[i] == ' ') ++i;
        int width = 0;
        if (i < n && format[i] == ',') {
            ++i;
            while (i < n && format[i] == ' ') ++i;
            bool leftAlign = false;
            if (i < n && format[i] == '-') {
                leftAlign = true;
                ++i;
            }
            if (i >= n || format[i] < '0' || format[i] > '9') BadFormat();
            while (i < n && format[i] >= '0' && format[i] <= '9') {
                width = width * 10 + (format[i] - '0');
                if (width >= FormatLimit) BadFormat();
                ++i;
            }
            if (leftAlign) width = -width;
            while (i < n && format[i] == ' ') ++i;
        }
        std::string_view itemFormat;
        if (i < n && format[i] == ':') {
            const size_t start = ++i;
            while (i < n && format[i] != '}') {
                // An item format ends at the first '}', so it can hold neither brace, and doubling
                // one is no escape here.
                if (format[i] == '{') BadFormat();
                ++i;
            }
            itemFormat = format.substr(start, i - start);
        }
        if (i >= n || format[i] != '}') BadFormat();
        ++i;
        // The index is tested only after the closing brace, so a syntax error in the placeholder
        // is reported ahead of an index out of range.
        if (index >= args.size())
            throw FormatError(
                "Index (zero based) must be greater than or equal to zero and less than the size of the "
                "argument list.");
        AppendPadded(out, args[index], itemFormat, width);
    }
}

std::string FormatChecked(FormatText format, std::span<const FormatArg> args) {
    BufferLease lease;
    FormatInto(lease.Buffer(), format.View(), args);
    // This returns a copy; the leased string keeps its storage for the next call.
    return lease.Buffer();
}

}  // namespace

// Absent, Text, Bool and Char ignore the format. An Absent argument adds nothing itself, yet a
// width in its placeholder still yields spaces, because AppendPadded pads afterwards.
void FormatArg::AppendTo(std::string& out, std::string_view format) const {
    switch (m_Kind) {
        case Kind::Absent:
            return;
        case Kind::Text:
            out.append(m_Text);
            return;
        case Kind::Bool:
            out.append(m_Bool ? "True" : "False");
            return;
        case Kind::Char:
            Engine::Utf8::Append(out, m_Char);
            return;
        case Kind::Int: {
            // The common plain form skips specifier parsing. The longest 64-bit value takes 20
            // characters with its sign, so the buffer always suffices.
            if (format.empty()) {
                char buf[24];
                auto r = std::to_chars(buf, buf + sizeof buf, m_Int);
                out.append(buf, r.ptr);
                return;
            }
            const bool negative = m_Int < 0;
            // Negating in unsigned arithmetic is defined even for the smallest int64_t, whose
            // magnitude of 2^63 fits no signed 64-bit value.
            const uint64_t magnitude =
                negative ? uint64_t{0} - static_cast<uint64_t>(m_Int) : static_cast<uint64_t>(m_Int);
            // Hex shows the two's complement in the width of the value's own type.
            out += FormatInteger(negative, magnitude, static_cast<uint64_t>(m_Int), m_IntWidth, format);
            return;
        }
        case Kind::UInt: {
            if (format.empty()) {
                char buf[24];
                auto r = std::to_chars(buf, buf + sizeof buf, m_UInt);
                out.append(buf, r.ptr);
                return;
            }
            // An unsigned value has no sign extension to mask off, so width 8 suits the narrower
            // types too.
            out += FormatInteger(false, m_UInt, m_UInt, 8, format);
            return;
        }
        case Kind::Float:
            out += FormatFloating(m_Float, true, format);
            return;
        case Kind::Double:
            out += FormatFloating(m_Double, false, format);
            return;
        case Kind::Custom:
            m_Custom.append(out, m_Custom.value, format);
            return;
    }
}

std::string FormatArg::ToString(std::string_view format) const {
    std::string out;
    AppendTo(out, format);
    return out;
}

namespace Utility::Text {

std::string Format(FormatText format, const FormatArg& arg0) {
    // A missing pattern has to be refused here, before FormatChecked asks it for its view.
    if (format.IsMissing()) throw KorvaneException("Format is invalid.");
    // The array must outlive the span made from it, which is used only until FormatChecked
    // returns.
    const FormatArg args[] = {arg0};
    return FormatChecked(format, args);
}

std::string Format(FormatText format, const FormatArg& arg0, const FormatArg& arg1) {
    if (format.IsMissing()) throw KorvaneException("Format is invalid.");
    const FormatArg args[] = {arg0, arg1};
    return FormatChecked(format, args);
}

std::string Format(FormatText format, const FormatArg& arg0, const FormatArg& arg1, const FormatArg& arg2) {
    if (format.IsMissing()) throw KorvaneException("Format is invalid.");
    const FormatArg args[] = {arg0, arg1, arg2};
    return FormatChecked(format, args);
}

std::string Format(FormatText format, FormatArgs args) {
    if (format.IsMissing()) throw KorvaneException("Format is invalid.");
    // The pattern is tested first, so its message wins when both are missing.
    if (args.IsMissing()) throw KorvaneException("Args is invalid.");
    return FormatChecked(format, args.Span());
}

}  // namespace Utility::Text
}  // namespace Korvane

/*
 * Converts screen lengths and typed values, XORs byte arrays with a repeating key and draws random
 * numbers. Two pieces of state outlive a call: the screen DPI, which must be set before a length
 * is converted, and one random generator, which the random functions share, so each draw moves the
 * sequence on for the others. The typed readers and writers pass through one pair of little-endian
 * templates, and the XOR functions end in one in-place loop. Arguments are checked before any byte
 * is written.
 */
#include "framework/core/Utility.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <random>

#include "base/Utf8.h"
#include "framework/core/KorvaneException.h"

namespace Korvane::Utility {

// ---- Converter ---------------------------------------------------------
namespace Converter {
namespace {

// Zero stands for "not set yet"; CheckedDpi refuses it, while the plain getter returns it as it
// is.
float s_ScreenDpi = 0.0f;

// The conversions read the DPI through this check, so an unset or negative value throws instead of
// giving an infinite or negative length.
float CheckedDpi() {
    if (s_ScreenDpi <= 0.0f) throw KorvaneException("You must set screen DPI first.");
    return s_ScreenDpi;
}

// Shifting the bits of an unsigned integer, rather than copying memory, gives the same byte order
// on any processor: the int32_t 0x01020304 becomes 04 03 02 01. The caller guarantees sizeof(T)
// writable bytes at out.
template <class T>
void WriteLittleEndian(T value, uint8_t* out) {
    using Bits = std::conditional_t<
        sizeof(T) == 1, uint8_t,
        std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
    Bits bits;
    // memcpy takes over the bit pattern unchanged, which also works for float and double, where a
    // cast would convert the number: 1.0f is written as 00 00 80 3F.
    std::memcpy(&bits, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

template <class T>
T ReadLittleEndian(std::span<const uint8_t> bytes, int32_t startIndex) {
    // The start is compared with the size before the subtraction, which is unsigned and would
    // otherwise wrap to a huge count. With 5 bytes and startIndex 2, 3 bytes remain, so a
    // four-byte read throws.
    if (startIndex < 0 || static_cast<size_t>(startIndex) > bytes.size() ||
        bytes.size() - static_cast<size_t>(startIndex) < sizeof(T)) {
        throw std::out_of_range("startIndex is outside the array or too few bytes follow it.");
    }
    using Bits = std::conditional_t<
        sizeof(T) == 1, uint8_t,
        std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
    Bits bits = 0;
    // Each byte is widened to Bits before the shift; otherwise the upper bytes of a 64-bit value
    // would be shifted beyond the width of an int.
    for (size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<Bits>(Bits{bytes[startIndex + i]} << (8 * i));
    T value;
    std::memcpy(&value, &bits, sizeof(T));
    return value;
}

// Shared by the writers into a caller's array. A missing array is reported first, as it would
// otherwise look like a bad start index. A start equal to the size passes the first comparison but
// leaves 0 bytes, so the width test refuses it.
template <class T>
void WriteChecked(T value, MutableBytes buffer, int32_t startIndex) {
    if (!buffer.present) throw KorvaneException("Buffer is invalid.");
    if (startIndex < 0 || static_cast<size_t>(startIndex) > buffer.size ||
        buffer.size - static_cast<size_t>(startIndex) < sizeof(T)) {
        throw KorvaneException("Start index is invalid.");
    }
    WriteLittleEndian(value, buffer.data + startIndex);
}

}  // namespace

float ScreenDpi() noexcept {
    return s_ScreenDpi;
}
// Takes any value without a check; a zero or negative one shows up at the next conversion.
void ScreenDpi(float dpi) noexcept {
    s_ScreenDpi = dpi;
}

// At 254 DPI, 100 pixels give 2.54 * 100 / 254 = 1 centimeter.
float GetCentimetersFromPixels(float pixels) {
    return InchesToCentimeters * pixels / CheckedDpi();
}
float GetPixelsFromCentimeters(float centimeters) {
    return centimeters * CentimetersToInches * CheckedDpi();
}
float GetInchesFromPixels(float pixels) {
    return pixels / CheckedDpi();
}
float GetPixelsFromInches(float inches) {
    return CheckedDpi() * inches;
}

// Defines two checked writers, one allocating writer and two readers for a type. The allocating
// writer can skip the checks because its array is made exactly sizeof(T) long.
#define KORVANE_CONVERTER_FAMILY(T, Reader)                           \
    std::vector<uint8_t> GetBytes(T value) {                          \
        std::vector<uint8_t> bytes(sizeof(T));                        \
        WriteLittleEndian(value, bytes.data());                       \
        return bytes;                                                 \
    }                                                                 \
    void GetBytes(T value, MutableBytes buffer) {                     \
        WriteChecked(value, buffer, 0);                               \
    }                                                                 \
    void GetBytes(T value, MutableBytes buffer, int32_t startIndex) { \
        WriteChecked(value, buffer, startIndex);                      \
    }                                                                 \
    T Reader(std::span<const uint8_t> value) {                        \
        return ReadLittleEndian<T>(value, 0);                         \
    }                                                                 \
    T Reader(std::span<const uint8_t> value, int32_t startIndex) {    \
        return ReadLittleEndian<T>(value, startIndex);                \
    }
// The reader needs its own name for each type because the argument is the same span and C++ cannot
// overload on the return type.
KORVANE_CONVERTER_FAMILY(char16_t, GetChar)
KORVANE_CONVERTER_FAMILY(int16_t, GetInt16)
KORVANE_CONVERTER_FAMILY(uint16_t, GetUInt16)
KORVANE_CONVERTER_FAMILY(int32_t, GetInt32)
KORVANE_CONVERTER_FAMILY(uint32_t, GetUInt32)
KORVANE_CONVERTER_FAMILY(int64_t, GetInt64)
KORVANE_CONVERTER_FAMILY(uint64_t, GetUInt64)
KORVANE_CONVERTER_FAMILY(float, GetSingle)
KORVANE_CONVERTER_FAMILY(double, GetDouble)
#undef KORVANE_CONVERTER_FAMILY

// Booleans store 1 or 0 and read any non-zero byte as true.
std::vector<uint8_t> GetBytes(bool value) {
    return {static_cast<uint8_t>(value ? 1 : 0)};
}
void GetBytes(bool value, MutableBytes buffer) {
    GetBytes(value, buffer, 0);
}
void GetBytes(bool value, MutableBytes buffer, int32_t startIndex) {
    WriteChecked(static_cast<uint8_t>(value ? 1 : 0), buffer, startIndex);
}
bool GetBoolean(std::span<const uint8_t> value) {
    return GetBoolean(value, 0);
}
bool GetBoolean(std::span<const uint8_t> value, int32_t startIndex) {
    // Reads a byte and compares it, since copying a byte such as 2 straight into a bool would not
    // give a valid bool.
    return ReadLittleEndian<uint8_t>(value, startIndex) != 0;
}

std::vector<uint8_t> GetBytes(std::string_view value) {
    // The sanitized text is kept in a local so that both iterators below come from the same
    // string.
    const std::string clean = Engine::Utf8::Sanitize(value);
    return std::vector<uint8_t>(clean.begin(), clean.end());
}

std::vector<uint8_t> GetBytes(const std::string& value) {
    return GetBytes(std::string_view(value));
}
std::vector<uint8_t> GetBytes(const char* value) {
    // Must come before the string_view is built, because building one from a null pointer is
    // undefined.
    if (!value) throw std::invalid_argument("value is missing.");
    return GetBytes(std::string_view(value));
}

std::string GetString(ConstBytes value) {
    if (!value.present) throw KorvaneException("Value is invalid.");
    return Engine::Utf8::Sanitize(std::string_view(reinterpret_cast<const char*>(value.data), value.size));
}

// The range counts bytes, not characters, and is cut before decoding. A range that splits a
// multi-byte character therefore leaves invalid bytes at its edge, which decode to U+FFFD.
std::string GetString(ConstBytes value, int32_t startIndex, int32_t length) {
    if (!value.present) throw KorvaneException("Value is invalid.");
    // Compares length with what remains after startIndex instead of adding the two, so large
    // values cannot overflow. An empty range at the very end is accepted.
    if (startIndex < 0 || length < 0 || static_cast<size_t>(startIndex) > value.size ||
        value.size - static_cast<size_t>(startIndex) < static_cast<size_t>(length)) {
        throw std::out_of_range("startIndex and length do not denote a range of the array.");
    }
    return Engine::Utf8::Sanitize(std::string_view(reinterpret_cast<const char*>(value.data) + startIndex,
                                                   static_cast<size_t>(length)));
}

}  // namespace Converter

// ---- Encryption --------------------------------------------------------
namespace Encryption {

// XOR undoes itself, so a second call with the same code and length restores the bytes. Missing
// bytes return before the code is looked at, so a bad code goes unreported in that case.
void GetSelfXorBytes(MutableBytes bytes, ConstBytes code, int32_t length) {
    if (!bytes.present) return;
    if (!code.present) throw KorvaneException("Code is invalid.");
    if (code.size == 0) throw KorvaneException("Code length is invalid.");
    const size_t count =
        (length < 0 || static_cast<size_t>(length) > bytes.size) ? bytes.size : static_cast<size_t>(length);
    // k walks the code and wraps at its end: with a 3-byte code, data bytes 0 to 4 use code bytes
    // 0, 1, 2, 0, 1. An empty code was refused above, as k would then run past it.
    for (size_t i = 0, k = 0; i < count; ++i) {
        bytes.data[i] ^= code.data[k];
        if (++k == code.size) k = 0;
    }
}

void GetSelfXorBytes(MutableBytes bytes, ConstBytes code) {
    GetSelfXorBytes(bytes, code, -1);
}
void GetQuickSelfXorBytes(MutableBytes bytes, ConstBytes code) {
    GetSelfXorBytes(bytes, code, QuickEncryptLength);
}

// The copy has the full size of the input even when length covers just its start; bytes after that
// are returned unchanged.
std::optional<std::vector<uint8_t>> GetXorBytes(ConstBytes bytes, ConstBytes code, int32_t length) {
    if (!bytes.present) return std::nullopt;
    std::vector<uint8_t> copy(bytes.data, bytes.data + bytes.size);
    GetSelfXorBytes(copy, code, length);
    return copy;
}

std::optional<std::vector<uint8_t>> GetXorBytes(ConstBytes bytes, ConstBytes code) {
    return GetXorBytes(bytes, code, -1);
}
std::optional<std::vector<uint8_t>> GetQuickXorBytes(ConstBytes bytes, ConstBytes code) {
    return GetXorBytes(bytes, code, QuickEncryptLength);
}

}  // namespace Encryption

// ---- Random ------------------------------------------------------------
namespace Random {
namespace {

// The local date and time as 100-nanosecond ticks since 0001-01-01, low 32
// bits taken as a signed integer.
int32_t TimeSeed() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const int64_t offset = local.tm_gmtoff;
    // Ticks are 100 ns, so nanoseconds are divided by 100 and the zone offset in seconds is
    // multiplied by 10,000,000: one hour east adds 36,000,000,000. The last term moves the start
    // from 1970 to year 1.
    const int64_t ticks = (duration_cast<nanoseconds>(now.time_since_epoch()).count() / 100) +
                          offset * 10'000'000 + 621'355'968'000'000'000LL;
    return static_cast<int32_t>(static_cast<uint32_t>(ticks));
}

// Created on first use and seeded from the clock. SetSeed also comes through here, so its seed
// replaces the clock's even when it is the first call.
std::mt19937& Generator() {
    static std::mt19937 s_Random(static_cast<uint32_t>(TimeSeed()));
    return s_Random;
}

}  // namespace

void SetSeed(int32_t seed) {
    Generator().seed(static_cast<uint32_t>(seed));
}

int32_t GetRandom() {
    // 31 random bits, with the largest value folded away.
    for (;;) {
        // Dropping one bit leaves 0 to 2^31 - 1. The top value is drawn again, so a call can use
        // up more than one generator output.
        const int32_t value = static_cast<int32_t>(Generator()() >> 1);
        if (value != INT32_MAX) return value;
    }
}

int32_t GetRandom(int32_t maxValue) {
    if (maxValue < 0) throw std::invalid_argument("'maxValue' must be greater than or equal to zero.");
    // Zero and one both give 0 without touching the generator, so such calls do not shift the
    // sequence that follows a seed.
    if (maxValue <= 1) return 0;
    // The distribution includes both ends, hence maxValue - 1.
    return std::uniform_int_distribution<int32_t>(0, maxValue - 1)(Generator());
}

int32_t GetRandom(int32_t minValue, int32_t maxValue) {
    if (minValue > maxValue) throw std::invalid_argument("'minValue' cannot be greater than maxValue.");
    if (minValue == maxValue) return minValue;
    // The width is computed in 64 bits because the full int32_t range does not fit in 32 signed
    // bits. For -3 and 2 it is 5, so the offset is 0 to 4 and the result -3 to 1.
    const int64_t span = int64_t{maxValue} - minValue;
    return static_cast<int32_t>(minValue + std::uniform_int_distribution<int64_t>(0, span - 1)(Generator()));
}

double GetRandomDouble() {
    // Rounding can make generate_canonical return exactly 1.0 in some libraries; the factor just
    // below one keeps the result under 1.
    return std::generate_canonical<double, 53>(Generator()) * (1.0 - 0x1p-53);
}

void GetRandomBytes(MutableBytes buffer) {
    if (!buffer.present) throw std::invalid_argument("buffer is missing.");
    auto& rng = Generator();
    // Spends one 32-bit draw per byte and keeps its top 8 bits, so filling 10 bytes moves the
    // shared sequence on by 10.
    for (size_t i = 0; i < buffer.size; ++i) buffer.data[i] = static_cast<uint8_t>(rng() >> 24);
}

}  // namespace Random
}  // namespace Korvane::Utility

#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/FormatArg.h"

namespace Korvane {

// A malformed placeholder or number format: the standard format failure,
// not a KorvaneException.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A byte array that may be missing (no array at all), read-only or writable.
struct ConstBytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool present = false;

    ConstBytes(std::nullptr_t) noexcept {}
    ConstBytes(std::span<const uint8_t> bytes) noexcept
        : data(bytes.data()), size(bytes.size()), present(true) {}
    ConstBytes(const std::vector<uint8_t>& bytes) noexcept
        : data(bytes.data()), size(bytes.size()), present(true) {}
    ConstBytes(const std::vector<uint8_t>* bytes) noexcept {
        if (bytes) *this = ConstBytes(*bytes);
    }
    std::span<const uint8_t> Span() const noexcept { return {data, size}; }
};

struct MutableBytes {
    uint8_t* data = nullptr;
    size_t size = 0;
    bool present = false;

    MutableBytes(std::nullptr_t) noexcept {}
    MutableBytes(std::span<uint8_t> bytes) noexcept : data(bytes.data()), size(bytes.size()), present(true) {}
    MutableBytes(std::vector<uint8_t>& bytes) noexcept
        : data(bytes.data()), size(bytes.size()), present(true) {}
    MutableBytes(std::vector<uint8_t>* bytes) noexcept {
        if (bytes) *this = MutableBytes(*bytes);
    }
    std::span<uint8_t> Span() const noexcept { return {data, size}; }
};

namespace Utility {

namespace Text {

// "{0}"-style formatting: "{index[,width][:format]}", doubled braces for
// literal braces, a missing value as empty text. Each thread formats into its
// own reused buffer (nested calls get buffers of their own).
std::string Format(FormatText format, const FormatArg& arg0);
std::string Format(FormatText format, const FormatArg& arg0, const FormatArg& arg1);
std::string Format(FormatText format, const FormatArg& arg0, const FormatArg& arg1, const FormatArg& arg2);
std::string Format(FormatText format, FormatArgs args);

}  // namespace Text

namespace Converter {

inline constexpr float InchesToCentimeters = 2.54f;
inline constexpr float CentimetersToInches = 0.3937008f;  // 1 / 2.54

float ScreenDpi() noexcept;
void ScreenDpi(float dpi) noexcept;
constexpr bool IsLittleEndian() noexcept {
    return std::endian::native == std::endian::little;
}

float GetCentimetersFromPixels(float pixels);
float GetPixelsFromCentimeters(float centimeters);
float GetInchesFromPixels(float pixels);
float GetPixelsFromInches(float inches);

// Writers: a new array of the value's width, or the value written into the
// caller's array at startIndex ("Buffer is invalid.", "Start index is
// invalid."; nothing is written on failure).
#define KORVANE_CONVERTER_FAMILY(T, Reader)                          \
    std::vector<uint8_t> GetBytes(T value);                          \
    void GetBytes(T value, MutableBytes buffer);                     \
    void GetBytes(T value, MutableBytes buffer, int32_t startIndex); \
    T Reader(std::span<const uint8_t> value);                        \
    T Reader(std::span<const uint8_t> value, int32_t startIndex);
KORVANE_CONVERTER_FAMILY(bool, GetBoolean)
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
// Readers throw std::out_of_range when fewer than the value's width of bytes
// follow startIndex (or startIndex is negative).

// UTF-8 bytes of a text; invalid sequences become U+FFFD.
std::vector<uint8_t> GetBytes(std::string_view value);
std::vector<uint8_t> GetBytes(const std::string& value);
std::vector<uint8_t> GetBytes(const char* value);  // not the bool overload
// UTF-8 decoding ("Value is invalid." for a missing array); invalid bytes
// decode to U+FFFD. The range form throws std::out_of_range for a range
// outside the array.
std::string GetString(ConstBytes value);
std::string GetString(ConstBytes value, int32_t startIndex, int32_t length);

}  // namespace Converter

namespace Encryption {

inline constexpr int32_t QuickEncryptLength = 220;

// Repeating-key XOR in place over the first `length` bytes (all of them when
// `length` is negative or too large). A missing array does nothing.
void GetSelfXorBytes(MutableBytes bytes, ConstBytes code, int32_t length);
void GetSelfXorBytes(MutableBytes bytes, ConstBytes code);
void GetQuickSelfXorBytes(MutableBytes bytes, ConstBytes code);
// The same on a copy; a missing array gives no array.
std::optional<std::vector<uint8_t>> GetXorBytes(ConstBytes bytes, ConstBytes code, int32_t length);
std::optional<std::vector<uint8_t>> GetXorBytes(ConstBytes bytes, ConstBytes code);
std::optional<std::vector<uint8_t>> GetQuickXorBytes(ConstBytes bytes, ConstBytes code);

}  // namespace Encryption

// The framework's one random source. Not locked: main thread only.
namespace Random {

void SetSeed(int32_t seed);
int32_t GetRandom();                                    // [0, 2^31 - 1)
int32_t GetRandom(int32_t maxValue);                    // [0, maxValue); std::invalid_argument if negative
int32_t GetRandom(int32_t minValue, int32_t maxValue);  // [min, max); std::invalid_argument if min > max
double GetRandomDouble();                               // [0, 1)
void GetRandomBytes(MutableBytes buffer);               // std::invalid_argument if missing

}  // namespace Random

}  // namespace Utility
}  // namespace Korvane

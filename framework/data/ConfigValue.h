#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <cstdint>
#include <string_view>

// How a configuration value text becomes its boolean, integer and float
// readings. Content files use a point as decimal separator and "," only as
// group separator, so the readings do not depend on the device's locale.
namespace Korvane::Config::ConfigValue {

// True for the word true in any letter case, white space around it ignored.
bool ToBoolean(std::string_view text) noexcept;
// A decimal integer with white space around it and one leading sign; 0 when
// the text is not one or does not fit.
int32_t ToInt32(std::string_view text) noexcept;
// A decimal number (sign, group separators in the integer part, fraction,
// exponent; white space around it); 0 when the text is not one.
float ToSingle(std::string_view text) noexcept;

// All three readings at once, trimming the text once.
struct Readings {
    bool boolean;
    int32_t integer;
    float single;
};
Readings Read(std::string_view text) noexcept;

}  // namespace Korvane::Config::ConfigValue

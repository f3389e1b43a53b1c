#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Korvane {

// Ordinal, case-sensitive text keys, looked up without making a string.
struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
};
template <class Value>
using StringMap = std::unordered_map<std::string, Value, StringHash, std::equal_to<>>;

}  // namespace Korvane

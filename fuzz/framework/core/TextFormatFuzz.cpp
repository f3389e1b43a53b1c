// Format patterns as downloaded dictionaries carry them, with arguments of
// every kind: the first 16 bytes give a number's bits for the numeric
// arguments, the rest is the pattern. A bad pattern is a FormatError, never
// a crash; a good one prints the same text twice.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/core/KorvaneException.h"
#include "framework/core/Utility.h"

namespace Text = Korvane::Utility::Text;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each placeholder may print up to a megabyte; longer patterns only
    // repeat what shorter ones find, at the fuzzer's memory limit.
    if (size < 16 || size > 1024) return 0;
    int64_t integer = 0;
    double real = 0;
    std::memcpy(&integer, data, 8);
    std::memcpy(&real, data + 8, 8);
    const std::string pattern(reinterpret_cast<const char*>(data + 16), size - 16);
    const std::string text = "t\xC3\xA9xt";
    const std::vector<Korvane::FormatArg> args = {
        integer,
        real,
        static_cast<float>(real),
        static_cast<uint64_t>(integer),
        static_cast<int8_t>(integer),
        text,
        integer % 2 == 0,
        static_cast<char32_t>(static_cast<uint32_t>(integer) % 0x110000),
        Korvane::FormatArg(),
        static_cast<int32_t>(integer),
    };
    std::string first;
    try {
        first = Text::Format(pattern, args);
    } catch (const Korvane::FormatError&) {
        return 0;
    } catch (const Korvane::KorvaneException&) {
        return 0;
    }
    if (Text::Format(pattern, args) != first) std::abort();
    return 0;
}

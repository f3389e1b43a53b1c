// Any bytes go through the reader; what it accepts must serialise to a text
// that reads back to the same serialisation, and every value read must obey
// the reading rules without failing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/json/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = Json::TryParse(text);
    if (!value) return 0;
    for (const auto& member : value->Members()) {
        (void)value->Text(member.key);
        (void)value->Int(member.key);
        (void)value->Bool(member.key);
    }
    const std::string written = value->ToString();
    const auto again = Json::TryParse(written);
    if (!again || again->ToString() != written) std::abort();
    return 0;
}

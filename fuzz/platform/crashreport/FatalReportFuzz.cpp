// Fatal-signal report files are read back at the next start; a damaged one
// must still turn into a report that serialises as valid JSON.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/crashreport/CrashReport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const CrashReport::Event event = CrashReport::ParseFatalReport(text);
    if (!event.exception) std::abort();
    const std::string json = CrashReport::EventJson(event, "id", {});
    if (json.empty() || json.front() != '{' || json.back() != '}') std::abort();
    return 0;
}

// The configuration endpoint's answer is outside text: any bytes give one
// log line and, at most, a new content root.
#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/LoadDllPkg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LoadDllPkg boot;
    const std::string before = boot.hostServerIP;
    const std::string line = boot.ApplyConfigAnswer(std::string(reinterpret_cast<const char*>(data), size));
    if (line.rfind("Server config", 0) != 0) __builtin_trap();
    if (line.rfind("Server config ok.", 0) != 0 && boot.hostServerIP != before) __builtin_trap();
    return 0;
}

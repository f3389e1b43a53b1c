// A damaged crash spool: the bytes become a spooled file, read as the
// uploader reads it. What it accepts must be the file's bytes and read back
// as a report.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/crashreport/CrashReport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("spool-fuzz-" + std::to_string(::getpid()) + ".json");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(size));
    const auto report = CrashReport::ReadSpooledReport(file);
    if (report && (*report != bytes || !CrashReport::IsReportJson(*report))) std::abort();
    if (CrashReport::IsReportJson(bytes) != report.has_value() && size <= (1u << 20)) std::abort();
    return 0;
}

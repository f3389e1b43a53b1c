#pragma once

#include <filesystem>
#include <string_view>

// Process-wide handlers for fatal signals: while armed, a signal writes a
// report file (signal and stack trace) with async-signal-safe calls only,
// then the previous handler takes over.
namespace CrashReport::FatalSignals {

inline constexpr const char* ReportExtension = ".crash";

// Installs the handlers once per process; later calls do nothing. Install
// before any runtime that chains to earlier handlers (the JVM) starts.
void Install();

// Arms writing to `reportFile`; false when the path is too long.
bool Arm(const std::filesystem::path& reportFile);
void Disarm();

// Lines written into every report after its first line (each
// "attribute <name>=<value>"); a longer text is cut at a line end.
void SetAttributeLines(std::string_view lines);

}  // namespace CrashReport::FatalSignals

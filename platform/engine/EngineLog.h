#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The engine log: information, warning and error entries, each one line of
// UTF-8 text, handed to the installed sinks. Safe on any thread.
namespace Engine {

enum class LogLevel { Info, Warning, Error };

struct LogEntry {
    LogLevel level;
    std::string text;
    bool operator==(const LogEntry&) const = default;
};

namespace Debug {
void Log(std::string_view text);
void LogWarning(std::string_view text);
void LogError(std::string_view text);
void Write(LogLevel level, std::string_view text);
}  // namespace Debug

using LogSink = std::function<void(const LogEntry&)>;

// Adds a sink; the returned id removes it. Sinks run under the log's lock, in
// the order added, so a sink must not log itself.
int AddLogSink(LogSink sink);
void RemoveLogSink(int id);

// "I ", "W " or "E " before the text: the form of the player's log file.
// Every line of a multi-line text gets the prefix; control characters other
// than the line break are escaped (\x1b, and \u009b for the C1 controls).
std::string FormatLogLine(const LogEntry& entry);

// Sinks that write each entry as one FormatLogLine line and flush it: to a
// stream the caller keeps open (the terminal), or appended to a file that
// the sink owns and closes when removed. The file sink answers -1 when the
// file cannot be opened.
int AddStreamLogSink(std::FILE* stream);
int AddFileLogSink(const std::string& path);

}  // namespace Engine

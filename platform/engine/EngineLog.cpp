/*
 * Keeps one process-wide list of sinks and hands every log entry to them in turn, on the thread
 * that logged it. Log, LogWarning and LogError all go through Write, which holds the registry's
 * mutex until the last sink returns. The stream and file sinks are ordinary members of that list:
 * both turn the entry into text with FormatLogLine and flush it before the next sink runs.
 */
#include "platform/engine/EngineLog.h"

#include <memory>
#include <mutex>

namespace Engine {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<int, LogSink>> sinks;
    int nextId = 1;
};

// A function-local static is built on first use, and only once even with several threads, so
// logging works during static initialisation too.
Registry& Sinks() {
    static Registry registry;
    return registry;
}

}  // namespace

namespace Debug {
void Write(LogLevel level, std::string_view text) {
    Registry& registry = Sinks();
    std::lock_guard lock(registry.mutex);
    // Leaves before the text is copied into an entry when nobody listens.
    if (registry.sinks.empty()) return;
    const LogEntry entry{level, std::string(text)};
    for (auto& [id, sink] : registry.sinks) sink(entry);
}
void Log(std::string_view text) {
    Write(LogLevel::Info, text);
}
void LogWarning(std::string_view text) {
    Write(LogLevel::Warning, text);
}
void LogError(std::string_view text) {
    Write(LogLevel::Error, text);
}
}  // namespace Debug

int AddLogSink(LogSink sink) {
    Registry& registry = Sinks();
    std::lock_guard lock(registry.mutex);
    // Ids start at 1 and count up, so they stay distinct from the -1 of a failed stream or file
    // sink.
    const int id = registry.nextId++;
    registry.sinks.emplace_back(id, std::move(sink));
    return id;
}

void RemoveLogSink(int id) {
    Registry& registry = Sinks();
    std::lock_guard lock(registry.mutex);
    std::erase_if(registry.sinks, [id](const auto& entry) { return entry.first == id; });
}

std::string FormatLogLine(const LogEntry& entry) {
    const std::string_view prefix = entry.level == LogLevel::Info      ? "I "
                                    : entry.level == LogLevel::Warning ? "W "
                                                                       : "E ";
    // Messages carry outside text (server answers, file names): each of
    // their lines gets the message's own prefix, so no line can pass for an
    // entry of another level, and control characters, terminal escapes
    // above all, are written as \xHH.
    static constexpr char Hex[] = "0123456789abcdef";
    std::string line;
    line.reserve(prefix.size() + entry.text.size());
    line += prefix;
    const std::string_view text = entry.text;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            line += '\n';
            line += prefix;
        } else if (c < 0x20 || c == 0x7F) {
            line += "\\x";
            // The high four bits give the first digit, the low four the second: a tab, 0x09,
            // becomes \x09.
            line += Hex[c >> 4];
            line += Hex[c & 15];
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // The C1 controls (U+0080 to U+009F), which terminals obey too.
            const auto code = static_cast<unsigned char>(text[++i]);
            line += "\\u00";
            line += Hex[code >> 4];
            line += Hex[code & 15];
        } else {
            line += static_cast<char>(c);
        }
    }
    return line;
}

namespace {
void WriteLine(std::FILE* stream, const LogEntry& entry) {
    const std::string line = FormatLogLine(entry) + "\n";
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}
}  // namespace

int AddStreamLogSink(std::FILE* stream) {
    if (!stream) return -1;
    return AddLogSink([stream](const LogEntry& entry) { WriteLine(stream, entry); });
}

int AddFileLogSink(const std::string& path) {
    // std::function needs a copyable capture, hence the shared pointer: the file closes when the
    // last copy of the sink goes. The deleter also runs for a failed open, so it tests for null.
    std::shared_ptr<std::FILE> file(std::fopen(path.c_str(), "ab"), [](std::FILE* f) {
        if (f) std::fclose(f);
    });
    if (!file) return -1;
    return AddLogSink([file](const LogEntry& entry) { WriteLine(file.get(), entry); });
}

}  // namespace Engine

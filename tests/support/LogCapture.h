#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/engine/EngineLog.h"

namespace Engine {

// Collects every engine log entry while it lives. Entries may arrive from
// any thread.
class LogCapture {
public:
    // Sinks run under the log's lock, so once RemoveLogSink returns no entry
    // reaches the capture any more.
    LogCapture()
        : m_SinkId(AddLogSink([this](const LogEntry& entry) {
              std::lock_guard lock(m_Mutex);
              m_Entries.push_back(entry);
          })) {}
    ~LogCapture() { RemoveLogSink(m_SinkId); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogEntry> Entries() const {
        std::lock_guard lock(m_Mutex);
        return m_Entries;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (auto& entry : Entries()) texts.push_back(entry.text);
        return texts;
    }
    std::vector<std::string> Texts(LogLevel level) const {
        std::vector<std::string> texts;
        for (auto& entry : Entries())
            if (entry.level == level) texts.push_back(entry.text);
        return texts;
    }
    void Clear() {
        std::lock_guard lock(m_Mutex);
        m_Entries.clear();
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<LogEntry> m_Entries;
    int m_SinkId;
};

}  // namespace Engine

/*
 * Passes each engine log entry, formatted once, to the open file, standard output and the screen's
 * queue, as set up. Call OpenFile before Attach: it opens the file without the mutex, while Write
 * may run on any thread once the sink is registered.
 */
#include "apps/veldmark/LogOutput.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

LogOutput::~LogOutput() {
    // The sink holds this object's address, so it must go first; 0 means Attach never ran.
    if (m_SinkId) Engine::RemoveLogSink(m_SinkId);
}

bool LogOutput::OpenFile(const std::string& path, std::string& reason) {
    // Cleared so that an older error is not reported as the reason.
    errno = 0;
    m_File.open(path, std::ios::binary | std::ios::trunc);
    if (m_File.is_open()) return true;
    reason = errno != 0 ? std::strerror(errno) : "it cannot be opened";
    return false;
}

void LogOutput::Attach(bool toStandardOutput, bool toScreen) {
    m_ToStandardOutput = toStandardOutput;
    m_ToScreen = toScreen;
    // Registered last, so the first entry already finds both flags set.
    m_SinkId = Engine::AddLogSink([this](const Engine::LogEntry& entry) { Write(entry); });
}

void LogOutput::Write(const Engine::LogEntry& entry) {
    const std::string line = Engine::FormatLogLine(entry);
    std::lock_guard lock(m_Mutex);
    if (m_File.is_open()) {
        m_File << line << '\n';
        m_File.flush();
    }
    if (m_ToStandardOutput) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    if (m_ToScreen) {
        // The screen draws line by line.
        for (size_t start = 0; start <= line.size();) {
            // Without a further newline the end is the text's size, and start then passes it,
            // ending the loop.
            const size_t end = std::min(line.find('\n', start), line.size());
            m_Pending.push_back(line.substr(start, end - start));
            start = end + 1;
        }
        while (m_Pending.size() > 1000) m_Pending.pop_front();
    }
}

void LogOutput::WriteLine(const std::string& line) {
    std::lock_guard lock(m_Mutex);
    if (!m_ToStandardOutput) return;
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::deque<std::string> LogOutput::TakeLines() {
    std::lock_guard lock(m_Mutex);
    std::deque<std::string> lines;
    lines.swap(m_Pending);
    return lines;
}

#include "apps/veldmark/LogOutput.h"

#include <cstdio>

LogOutput::~LogOutput() {
    if (m_SinkId) Engine::RemoveLogSink(m_SinkId);
}

bool LogOutput::OpenFile(const std::string& path) {
    m_File.open(path, std::ios::binary | std::ios::trunc);
    return m_File.is_open();
}

void LogOutput::Attach(bool toStandardOutput) {
    m_ToStandardOutput = toStandardOutput;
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
    } else {
        m_Pending.push_back(line);
        if (m_Pending.size() > 1000) m_Pending.pop_front();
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

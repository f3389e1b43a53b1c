#pragma once

#include <deque>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/engine/EngineLog.h"

// Where the player's engine log goes: a file (--log), standard output
// (headless), or a buffer that the terminal view drains each frame. Entries
// may come from any thread.
class LogOutput {
public:
    LogOutput() = default;
    ~LogOutput();
    LogOutput(const LogOutput&) = delete;
    LogOutput& operator=(const LogOutput&) = delete;

    // False, with the reason, when the file cannot be opened.
    bool OpenFile(const std::string& path, std::string& reason);
    // Entries go to standard output, to the lines the screen takes, or both.
    void Attach(bool toStandardOutput, bool toScreen);
    // A line that is no log entry (the loading screen followed headless):
    // on standard output only, in order with the entries.
    void WriteLine(const std::string& line);
    // Lines for the terminal since the last call.
    std::deque<std::string> TakeLines();

private:
    void Write(const Engine::LogEntry& entry);

    std::mutex m_Mutex;
    std::ofstream m_File;
    bool m_ToStandardOutput = false;
    bool m_ToScreen = false;
    std::deque<std::string> m_Pending;
    int m_SinkId = 0;
};

#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <cstdint>
#include <string>
#include <string_view>

namespace DevConsole {

// The process-wide console log: one growing text and a rough estimate of
// its height that the console window scrolls to after new output.
class ConsoleLog {
public:
    static ConsoleLog& Instance();

    // Appends `message` and a line feed; sets `fresh`; `scrollLength` grows
    // by 20 per piece of `message` + "\n" split at line feeds.
    void Log(std::string_view message);

    std::string log;
    int32_t scrollLength = 0;  // saturates, never wraps
    bool fresh = false;
};

}  // namespace DevConsole

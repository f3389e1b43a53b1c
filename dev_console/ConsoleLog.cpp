#include "dev_console/ConsoleLog.h"

#include <algorithm>
#include <limits>

namespace DevConsole {

ConsoleLog& ConsoleLog::Instance() {
    static ConsoleLog instance;
    return instance;
}

void ConsoleLog::Log(std::string_view message) {
    // Counted before appending: `message` may be a view of `log` itself.
    const int64_t pieces = static_cast<int64_t>(std::count(message.begin(), message.end(), '\n')) + 2;
    log.append(message);
    log.push_back('\n');
    fresh = true;
    const int64_t grown = static_cast<int64_t>(scrollLength) + pieces * 20;
    scrollLength = static_cast<int32_t>(std::min<int64_t>(grown, std::numeric_limits<int32_t>::max()));
}

}  // namespace DevConsole

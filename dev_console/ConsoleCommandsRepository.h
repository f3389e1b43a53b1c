#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace DevConsole {

// A console command: the words after the command name in, the text the
// console prints out (empty prints an empty line).
using ConsoleCommandCallback = std::function<std::string(const std::vector<std::string>& args)>;

// The process-wide command table. Names keep the order of their first
// registration; re-registering a name replaces its callback in place.
// Main thread only.
class ConsoleCommandsRepository {
public:
    static ConsoleCommandsRepository& Instance();

    // Throws std::invalid_argument for an empty callback; the table is unchanged.
    void RegisterCommand(std::string_view command, ConsoleCommandCallback callback);
    bool HasCommand(std::string_view command) const;
    // Names that begin with `str` (exact, case-sensitive), in table order.
    std::vector<std::string> SearchCommands(std::string_view str) const;
    // The callback's answer, or "Command not found". A callback's exception
    // reaches the caller.
    std::string ExecuteCommand(std::string_view command, const std::vector<std::string>& args) const;

private:
    struct Entry {
        std::string name;
        ConsoleCommandCallback callback;
    };
    const Entry* Find(std::string_view command) const;

    std::vector<Entry> repository;
    std::unordered_map<std::string, size_t> indexByName;
};

}  // namespace DevConsole

/*
 * Keeps console commands in a vector, in order of first registration, with a hash map from each
 * name to its index there. Lookups go through the map, while prefix searches walk the vector to
 * keep its order. Nothing is ever removed, so an index stays valid.
 */
#include "dev_console/ConsoleCommandsRepository.h"

#include <stdexcept>

namespace DevConsole {

ConsoleCommandsRepository& ConsoleCommandsRepository::Instance() {
    static ConsoleCommandsRepository instance;
    return instance;
}

void ConsoleCommandsRepository::RegisterCommand(std::string_view command, ConsoleCommandCallback callback) {
    if (!callback) throw std::invalid_argument("callback");
    // The size before the insertion is the index push_back fills next, so the third name gets 2.
    // For a known name the map is unchanged and the iterator leads to its existing entry.
    auto [it, added] = indexByName.try_emplace(std::string(command), repository.size());
    if (added) {
        repository.push_back({it->first, std::move(callback)});
    } else {
        repository[it->second].callback = std::move(callback);
    }
}

const ConsoleCommandsRepository::Entry* ConsoleCommandsRepository::Find(std::string_view command) const {
    auto it = indexByName.find(std::string(command));
    // Points into the vector, so it is good only until a registration makes the vector grow.
    return it == indexByName.end() ? nullptr : &repository[it->second];
}

bool ConsoleCommandsRepository::HasCommand(std::string_view command) const {
    return Find(command) != nullptr;
}

std::vector<std::string> ConsoleCommandsRepository::SearchCommands(std::string_view str) const {
    // Byte prefixes of valid UTF-8 are code-point prefixes.
    std::vector<std::string> matches;
    for (const Entry& entry : repository) {
        if (std::string_view(entry.name).starts_with(str)) matches.push_back(entry.name);
    }
    return matches;
}

std::string ConsoleCommandsRepository::ExecuteCommand(std::string_view command,
                                                      const std::vector<std::string>& args) const {
    const Entry* entry = Find(command);
    if (entry == nullptr) return "Command not found";
    // A copy, so a command that re-registers itself does not pull the
    // callback from under its own call.
    ConsoleCommandCallback callback = entry->callback;
    return callback(args);
}

}  // namespace DevConsole

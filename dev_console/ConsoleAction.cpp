/*
 * Carries out what console keys trigger: showing or hiding the window's scene object, and running
 * the typed line. A submit splits the line into words, logs it, then logs either the command's
 * answer or a not-found message. It reads the window's input but leaves clearing it to the window.
 */
#include "dev_console/ConsoleAction.h"

#include <string>
#include <vector>

#include "dev_console/ConsoleCommandsRepository.h"
#include "dev_console/ConsoleGUI.h"
#include "dev_console/ConsoleLog.h"

namespace DevConsole {

void ConsoleOpenAction::Activate() {
    if (ConsoleGui != nullptr) ConsoleGui->SetActive(true);
}

void ConsoleCloseAction::Activate() {
    if (ConsoleGui != nullptr) ConsoleGui->SetActive(false);
}

void ConsoleSubmitAction::Start() {
    TakeServices();
}

void ConsoleSubmitAction::TakeServices() {
    if (consoleCommandsRepository == nullptr)
        consoleCommandsRepository = &ConsoleCommandsRepository::Instance();
    if (consoleLog == nullptr) consoleLog = &ConsoleLog::Instance();
}

void ConsoleSubmitAction::Activate() {
    if (consoleGUI == nullptr) return;
    TakeServices();
    const std::string line = consoleGUI->input;
    // Every space splits, so doubled, leading and trailing spaces give empty words.
    std::vector<std::string> args;
    for (size_t start = 0;;) {
        const size_t space = line.find(' ', start);
        // On the last word space is npos and substr clamps the count to the rest. "a  b" gives
        // "a", "" and "b"; an empty line gives one empty word, so front() below is valid.
        args.push_back(line.substr(start, space - start));
        if (space == std::string::npos) break;
        start = space + 1;
    }
    const std::string command = std::move(args.front());
    args.erase(args.begin());
    consoleLog->Log("> " + line);
    if (consoleCommandsRepository->HasCommand(command)) {
        consoleLog->Log(consoleCommandsRepository->ExecuteCommand(command, args));
    } else {
        consoleLog->Log("Command " + command + " not found");
    }
}

}  // namespace DevConsole

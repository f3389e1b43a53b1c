// What the module does when it is loaded: its static initialisers register
// the components of the main scene. The host calls none of its functions.
#include <charconv>

#include "dev_console/ConsoleCommandsRepository.h"
#include "framework/core/KorvaneLog.h"
#include "platform/engine/ComponentRegistry.h"
#include "samples/gameplay/Ostel.h"

namespace Ostel {

namespace {

constexpr const char* NotRunning = "Ostel is not running.";

// "a" and "b" give "a\nb"; an empty list gives an empty text.
std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

// Lists every row of the table, whereas the label in the scene stops at the configured number of
// rooms.
std::string Rooms(const std::vector<std::string>&) {
    const GameMain* game = GameMain::Active();
    if (!game) return NotRunning;
    if (!game->Ready()) return "The rooms are not loaded.";
    std::vector<std::string> lines;
    for (int32_t id : game->RoomIds()) lines.push_back(game->RoomLine(id));
    return Join(lines);
}

std::string Room(const std::vector<std::string>& args) {
    const GameMain* game = GameMain::Active();
    if (!game) return NotRunning;
    if (args.size() != 1) return "Usage: ostel_room <id>";
    int32_t id = 0;
    const auto result = std::from_chars(args[0].data(), args[0].data() + args[0].size(), id);
    // The whole argument has to be a number. "12x" leaves the line empty just as an unknown id
    // does, so both get the same "No room" answer.
    const std::string line = result.ec == std::errc() && result.ptr == args[0].data() + args[0].size()
                                 ? game->RoomLine(id)
                                 : std::string();
    return line.empty() ? "No room " + args[0] + "." : line;
}

std::string Say(const std::vector<std::string>& args) {
    const GameMain* game = GameMain::Active();
    if (!game) return NotRunning;
    if (args.empty()) return "Usage: ostel_say <key> [argument ...]";
    // The first argument is the key and the rest fill its placeholders: "Ostel.Season spring 2"
    // passes "spring" and "2". The empty case has to be turned away above, since begin() + 1 would
    // then lie past the end.
    return game->Say(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
}

// The constant exists so that its initialiser runs the registration. The quoted names are separate
// from the C++ names: renaming a member leaves them alone, and changing a string changes the
// registered name.
const bool registered = [] {
    Engine::RegisterComponent<GameMain>("Ostel.GameMain")
        .Field("TitleText", &GameMain::TitleText)
        .Field("LinesText", &GameMain::LinesText)
        .Field("ConfigAsset", &GameMain::ConfigAsset)
        .Field("DictionaryAsset", &GameMain::DictionaryAsset)
        .Field("RoomTableAsset", &GameMain::RoomTableAsset);
    Engine::RegisterComponent<ConsoleCommands>("Ostel.ConsoleCommands");
    return true;
}();

}  // namespace

void ConsoleCommands::Awake() {
    // The commands are free functions that ask for GameMain::Active() on each call. They hold no
    // pointer to a game, so they can be registered before one starts and still answer after it
    // ends.
    auto& commands = DevConsole::ConsoleCommandsRepository::Instance();
    commands.RegisterCommand("ostel_rooms", Rooms);
    commands.RegisterCommand("ostel_room", Room);
    commands.RegisterCommand("ostel_say", Say);
    Korvane::KorvaneLog::Info("Ostel console commands: ostel_rooms, ostel_room <id>, ostel_say <key>");
}

}  // namespace Ostel

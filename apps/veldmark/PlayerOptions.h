#pragma once

#include <optional>
#include <string>
#include <vector>

// The player's command line.
struct PlayerOptions {
    enum class Press { Confirm, Cancel };
    enum class Platform { Android, IOS, Web, PC };

    std::optional<std::string> configUrl;    // replaces the boot controller's WebUrl
    std::optional<std::string> contentRoot;  // replaces hostServerIP
    std::string serveDir;                    // content tree served; empty: content/ beside the player
    std::string builtinDir;                  // built-in resources; empty: builtin/ beside the player
    std::string publicKeyFile;               // publisher key; empty: the built-in resource
    std::optional<std::string> appVersion;
    Platform platform = Platform::PC;
    std::string dataDir;  // empty: the user's data folder
    bool acceptAgreement = true;
    bool sdkInitSucceeds = true;
    bool network = true;
    std::string logFile;  // empty: no log file
    std::optional<double> quitAfter;
    std::optional<Press> press;
    std::string crashUrl;                  // empty: crash reports stay spooled
    std::optional<std::string> keyScript;  // "-": standard input
    bool headless = false;
    bool sdkDemo = false;  // the SDK sample screen instead of the launcher
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    PlayerOptions options;
    std::string error;  // empty when the command line was good
};

ParsedOptions ParseOptions(const std::vector<std::string>& arguments);

extern const char* const PlayerUsage;
// "veldmark VERSION" and the app version it plays as by default.
extern const char* const PlayerVersion;

// The persistent data path when --data-dir is not given.
std::string DefaultDataDir();

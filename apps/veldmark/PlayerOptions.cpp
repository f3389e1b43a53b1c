/*
 * Turns command-line arguments into a PlayerOptions value and holds the usage and version texts.
 * ParseOptions walks the arguments once, looking each name up in a table of flags and then in a
 * table of handlers that store a value and tell whether it is acceptable. Parsing stops at the
 * first bad argument, and the half-filled options come back with the error text, so a caller must
 * check `error` before using them. Paths and addresses are stored as given, without opening or
 * resolving them. DefaultDataDir reads the environment separately; ParseOptions leaves dataDir
 * empty when the option is absent.
 */
#include "apps/veldmark/PlayerOptions.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

// VELDMARK_VERSION has to expand to a string literal, since the three pieces are joined at compile
// time.
const char* const PlayerVersion = "veldmark " VELDMARK_VERSION "\n";

// Written by hand, not built from the tables in ParseOptions, so a new option or a changed default
// has to be entered here as well.
const char* const PlayerUsage =
    "usage: veldmark [options]\n"
    "  --config-url URL        configuration endpoint (default: served by the player on 127.0.0.1)\n"
    "  --content-root URL      content root: the embedded endpoint answers with it, or with\n"
    "                          --config-url the root used until the configuration answer names one\n"
    "  --serve DIR             content tree the embedded server serves (default: content/ beside\n"
    "                          the player); with --content-root it serves none\n"
    "  --builtin DIR           the built-in resources (default: builtin/ beside the player)\n"
    "  --public-key FILE       the publisher's public key, 64 hex digits (default: the built-in\n"
    "                          resource PublisherKey)\n"
    "  --app-version V         app version sent to the endpoint and used in content URLs\n"
    "  --platform P            android, ios, web or pc (default pc)\n"
    "  --data-dir DIR          persistent data path (default ~/.local/share/veldmark)\n"
    "  --agreement A           the stand-in SDK's agreement answer: accept or refuse (default accept)\n"
    "  --sdk-init R            the stand-in SDK's initialisation: ok or fail (default ok)\n"
    "  --network N             network reachability: on or off (default on)\n"
    "  --log FILE              write every engine log line to FILE\n"
    "  --quit-after SECONDS    quit after this many seconds\n"
    "  --press B               answer every message box after one second: confirm or cancel\n"
    "  --crash-url URL         crash-report upload address (default: reports stay spooled)\n"
    "  --keys FILE             play the key script in FILE (- for standard input) instead of reading\n"
    "                          the terminal, print the last screen of the console, then quit\n"
    "  --headless              draw nothing, print the engine log only\n"
    "  --sdk-demo              open the SDK sample screen instead of the launcher (keys or mouse\n"
    "                          press its buttons; the stand-in activity answers)\n"
    "  --version               the player's version\n"
    "  --help                  this text\n";

namespace {

// Matches the whole text, case included. `out` is written only on a match, so a rejected word
// leaves the earlier setting or default in place.
template <class T>
bool Choose(const std::string& text, const std::map<std::string, T>& choices, T& out) {
    const auto it = choices.find(text);
    if (it == choices.end()) return false;
    out = it->second;
    return true;
}

// A lone "-" is not an option, which lets "--keys -" name standard input. "-5" is not one either,
// so it reaches the handler as a value and is refused there.
bool IsOption(const std::string& argument) {
    return argument.rfind("--", 0) == 0 || argument == "-h";
}

// The number must fill the whole text: "2.5" passes, while "5s" stops short of the end and an
// empty text has no number. from_chars also reads "inf" and "nan", hence the isfinite test. `out`
// may already hold a refused number such as -5, so callers pass a temporary.
bool ParseSeconds(const std::string& text, double& out) {
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, out);
    return error == std::errc() && ptr == end && std::isfinite(out) && out >= 0;
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& arguments) {
    ParsedOptions parsed;
    PlayerOptions& o = parsed.options;
    using Handler = std::function<bool(const std::string&)>;
    // Each handler stores the value and returns false to refuse it. Those ending in `, true`
    // accept an empty text, so "--content-root=" sets contentRoot to an empty string, which
    // differs from leaving it unset. The handlers refer to `parsed` and must not outlive this
    // call.
    const std::map<std::string, Handler> withValue = {
        {"--config-url", [&](const std::string& v) { return !(o.configUrl = v)->empty(); }},
        {"--content-root", [&](const std::string& v) { return (o.contentRoot = v), true; }},
        {"--serve", [&](const std::string& v) { return !(o.serveDir = v).empty(); }},
        {"--builtin", [&](const std::string& v) { return !(o.builtinDir = v).empty(); }},
        {"--public-key", [&](const std::string& v) { return !(o.publicKeyFile = v).empty(); }},
        {"--app-version", [&](const std::string& v) { return (o.appVersion = v), true; }},
        {"--platform",
         [&](const std::string& v) {
             using P = PlayerOptions::Platform;
             return Choose<P>(v, {{"android", P::Android}, {"ios", P::IOS}, {"web", P::Web}, {"pc", P::PC}},
                              o.platform);
         }},
        {"--data-dir", [&](const std::string& v) { return !(o.dataDir = v).empty(); }},
        {"--agreement",
         [&](const std::string& v) {
             return Choose<bool>(v, {{"accept", true}, {"refuse", false}}, o.acceptAgreement);
         }},
        {"--sdk-init",
         [&](const std::string& v) {
             return Choose<bool>(v, {{"ok", true}, {"fail", false}}, o.sdkInitSucceeds);
         }},
        {"--network",
         [&](const std::string& v) {
             return Choose<bool>(v, {{"on", true}, {"off", false}}, o.network);
         }},
        {"--log", [&](const std::string& v) { return !(o.logFile = v).empty(); }},
        {"--quit-after",
         [&](const std::string& v) {
             // A local keeps quitAfter unset when the text is refused.
             double seconds = 0;
             if (!ParseSeconds(v, seconds)) return false;
             o.quitAfter = seconds;
             return true;
         }},
        {"--press",
         [&](const std::string& v) {
             // Choose needs a plain Press to write to, and o.press is an optional that should stay
             // unset after a bad word.
             PlayerOptions::Press press{};
             if (!Choose<PlayerOptions::Press>(
                     v,
                     {{"confirm", PlayerOptions::Press::Confirm}, {"cancel", PlayerOptions::Press::Cancel}},
                     press))
                 return false;
             o.press = press;
             return true;
         }},
        {"--crash-url", [&](const std::string& v) { return (o.crashUrl = v), true; }},
        {"--keys", [&](const std::string& v) { return !(o.keyScript = v)->empty(); }},
    };

    // "-h" and "--help" share one target. Flags can only switch a setting on; a repeat changes
    // nothing.
    const std::map<std::string, bool*> flags = {
        {"--headless", &o.headless}, {"--sdk-demo", &o.sdkDemo}, {"--help", &o.help}, {"-h", &o.help},
        {"--version", &o.version},
    };

    // A repeated option overwrites the earlier value, so the last one wins. "--help" does not end
    // the loop, and a bad argument after it still yields an error.
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (const auto flag = flags.find(name); flag != flags.end()) {
            if (value) {
                parsed.error = name + " takes no value";
                return parsed;
            }
            *flag->second = true;
            continue;
        }
        const auto handler = withValue.find(name);
        if (handler == withValue.end()) {
            parsed.error = "unknown option " + name;
            return parsed;
        }
        // The next option is no value: "--log --headless" forgot the file.
        if (!value && i + 1 < arguments.size() && !IsOption(arguments[i + 1])) value = arguments[++i];
        if (!value) {
            parsed.error = name + " needs a value";
            return parsed;
        }
        // An empty value that the handler refuses, as in "--log=", is reported as missing rather
        // than as bad.
        if (!handler->second(*value)) {
            parsed.error =
                value->empty() ? name + " needs a value" : "bad value for " + name + ": '" + *value + "'";
            return parsed;
        }
    }
    return parsed;
}

// A variable that is set but empty counts as unset. With neither variable usable, the result is a
// relative path, which depends on the working directory.
std::string DefaultDataDir() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return std::string(data) + "/veldmark";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/veldmark";
    return "veldmark-data";
}

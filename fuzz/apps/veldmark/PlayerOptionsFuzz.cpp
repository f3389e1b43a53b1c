// The player's command line: NUL bytes separate the arguments. Any line is
// either good or refused with a reason, never a crash, and a good one holds
// only values the player can use.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/veldmark/PlayerOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.emplace_back();
        } else {
            arguments.back().push_back(static_cast<char>(data[i]));
        }
    }
    const ParsedOptions parsed = ParseOptions(arguments);
    if (!parsed.error.empty()) return 0;
    const PlayerOptions& o = parsed.options;
    if (o.quitAfter && (!std::isfinite(*o.quitAfter) || *o.quitAfter < 0)) std::abort();
    if ((o.configUrl && o.configUrl->empty()) || (o.keyScript && o.keyScript->empty())) std::abort();
    return 0;
}

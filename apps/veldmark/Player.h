#pragma once

#include <string>

#include "apps/veldmark/PlayerOptions.h"

namespace Engine {
class Runtime;
}

// Runs the player until the application quits; returns the exit status.
int RunPlayer(const PlayerOptions& options);

// The JVM with the stand-in game activity, whose answers the options set;
// its messages reach the scene through `runtime`'s frame loop. Empty text on
// success, else the reason.
std::string StartStandIn(const PlayerOptions& options, Engine::Runtime& runtime);

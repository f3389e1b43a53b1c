#pragma once

#include "apps/veldmark/PlayerOptions.h"

// Runs the player until the application quits; returns the exit status.
int RunPlayer(const PlayerOptions& options);

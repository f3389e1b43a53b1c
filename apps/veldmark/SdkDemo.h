#pragma once

#include "apps/veldmark/PlayerOptions.h"

// Runs the SDK sample screen against the stand-in activity instead of the
// launcher until Ctrl-C (or --quit-after); returns the exit status.
int RunSdkDemo(const PlayerOptions& options);

#pragma once

// Gameplay code and scene files use these names; keep their spelling.

namespace Korvane {

// Makes the data-service modules (configuration, localization, data tables)
// known to KorvaneEntry. Safe to call more than once.
void RegisterDataModules();

}  // namespace Korvane

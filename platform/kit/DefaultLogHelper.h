#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <any>

#include "framework/core/KorvaneLog.h"

namespace Kit {

// The kit's log helper: debug and info entries go to the engine log as
// information (debug text grey), warnings and errors as such, and a fatal
// message is thrown as a KorvaneException instead of being logged.
class DefaultLogHelper : public Korvane::KorvaneLog::ILogHelper {
public:
    void Log(Korvane::KorvaneLogLevel level, const std::any& message) override;
};

}  // namespace Kit

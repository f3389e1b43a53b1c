#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <cstdint>
#include <string>
#include <utility>

#include "framework/core/Type.h"

namespace Korvane {

class KorvaneEntry;

// Base of every framework service. Only KorvaneEntry creates, ticks and
// shuts modules down; callers reach a module through its interface with
// KorvaneEntry::GetModule.
class KorvaneModule : public virtual Object {
    KORVANE_INTERFACE(KorvaneModule)
public:
    ~KorvaneModule() override = default;

protected:
    KorvaneModule() = default;

    // A higher priority is ticked earlier and shut down later.
    virtual int32_t Priority() const { return 0; }
    virtual const std::string& ModuleName() const { return m_ModuleName; }
    virtual void ModuleName(std::string name) { m_ModuleName = std::move(name); }
    // `eSeconds` is the scaled and `reSeconds` the real time since the
    // previous frame.
    virtual void Update(float eSeconds, float reSeconds) = 0;
    virtual void Shutdown() = 0;

private:
    friend class KorvaneEntry;
    std::string m_ModuleName;
};

}  // namespace Korvane

#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <string>

#include "framework/core/KorvaneModule.h"
#include "framework/core/Type.h"

namespace Korvane {

// The framework's module registry. Main thread only.
//
// Module classes are found by full name in an explicit table: the libraries
// that hold them register them with RegisterModuleType (the kit does it for
// all of them in one function), since a static library drops self-registering
// objects nobody references. The registry owns every module it creates until
// Shutdown; GetModule hands out a non-owning pointer.
class KorvaneEntry {
public:
    KorvaneEntry() = delete;

    // The one module of the class behind interface T with that instance name,
    // created on first request. T is a framework interface such as
    // Korvane::Config::IConfigManager, whose module class is
    // Korvane.Config.ConfigManager. Null when the class found does not
    // implement T.
    template <class T>
    static T* GetModule(const std::string& resname = std::string()) {
        return dynamic_cast<T*>(GetModule(TypeOf<T>(), resname));
    }

    // Ticks every module, highest priority first.
    static void Update(float eSeconds, float reSeconds);
    // Shuts every module down in reverse order, drops them, empties the
    // reference pools and removes the log helper.
    static void Shutdown();

    // Makes a module class known under its full name (a later registration of
    // the same name replaces the earlier one). Throws std::invalid_argument
    // for a class that is not a module or cannot be created.
    static void RegisterModuleType(const Type& moduleType);

private:
    static KorvaneModule* GetModule(const Type& interfaceType, const std::string& resname);
    static KorvaneModule* GetModuleOfClass(const Type& moduleType, const std::string& resname);
    static KorvaneModule* CreateModule(const Type& moduleType, const std::string& resname);
};

}  // namespace Korvane

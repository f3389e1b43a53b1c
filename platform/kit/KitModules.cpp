/*
 * Registers the resource manager's class and the data modules with KorvaneEntry, which must
 * precede requests for them.
 */
#include "platform/kit/KitModules.h"

#include "framework/core/KorvaneEntry.h"
#include "framework/data/DataModules.h"
#include "platform/kit/ResourceManager.h"

namespace Kit {

void RegisterFrameworkModules() {
    Korvane::KorvaneEntry::RegisterModuleType(Korvane::TypeOf<Korvane::Resource::ResourceManager>());
    Korvane::RegisterDataModules();
}

}  // namespace Kit

#include "platform/kit/KitModules.h"

#include "framework/core/KorvaneEntry.h"
#include "platform/kit/ResourceManager.h"

namespace Kit {

void RegisterFrameworkModules() {
    Korvane::KorvaneEntry::RegisterModuleType(Korvane::TypeOf<Korvane::Resource::ResourceManager>());
}

}  // namespace Kit

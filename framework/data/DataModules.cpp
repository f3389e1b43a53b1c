/*
 * Registers the configuration, localization and data table managers by passing their StaticType()
 * results to KorvaneEntry, in that order, without constructing a manager in this function.
 */
#include "framework/data/DataModules.h"

#include "framework/core/KorvaneEntry.h"
#include "framework/data/ConfigManager.h"
#include "framework/data/DataTableManager.h"
#include "framework/data/LocalizationManager.h"

namespace Korvane {

void RegisterDataModules() {
    KorvaneEntry::RegisterModuleType(Config::ConfigManager::StaticType());
    KorvaneEntry::RegisterModuleType(Localization::LocalizationManager::StaticType());
    KorvaneEntry::RegisterModuleType(DataTable::DataTableManager::StaticType());
}

}  // namespace Korvane

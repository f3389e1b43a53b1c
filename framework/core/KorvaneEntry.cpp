/*
 * Keeps the process-wide registry of framework modules and creates them on demand. A request by
 * interface is turned into a class name, looked up among the registered types, and answered with
 * the existing module of that class and resource name, or with a new one. The module list stays
 * sorted by descending priority, which sets the update order; shutdown walks it backwards. A
 * module's class has to be registered before its interface is first requested.
 */
#include "framework/core/KorvaneEntry.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <typeinfo>
#include <vector>

#include "framework/core/KorvaneException.h"
#include "framework/core/KorvaneLinkedList.h"
#include "framework/core/KorvaneLog.h"
#include "framework/core/ReferencePool.h"
#include "framework/core/Utility.h"

namespace Korvane {

// An abstract class, not an interface.
KORVANE_DEFINE_CLASS(KorvaneModule, "Korvane.KorvaneModule")

namespace {

using ModuleList = KorvaneLinkedList<std::unique_ptr<KorvaneModule>>;

// s_KorvaneModules: front to back in descending priority, ties in creation
// order.
ModuleList& Modules() {
    static ModuleList* modules = new ModuleList;  // lives as long as the process
    return *modules;
}

std::map<std::string, const Type*, std::less<>>& ModuleTypes() {
    static auto* types = new std::map<std::string, const Type*, std::less<>>;
    return *types;
}

}  // namespace

void KorvaneEntry::RegisterModuleType(const Type& moduleType) {
    if (!moduleType.IsSubclassOfOrSame(KorvaneModule::StaticType()) || !moduleType.CanCreate()) {
        throw std::invalid_argument("'" + moduleType.FullName() +
                                    "' is not a module class that can be created.");
    }
    // Registering another type under the same full name replaces the earlier entry; modules
    // already created stay in the list.
    ModuleTypes()[moduleType.FullName()] = &moduleType;
}

KorvaneModule* KorvaneEntry::GetModule(const Type& interfaceType, const std::string& resname) {
    if (!interfaceType.IsInterface()) {
        throw KorvaneException(Utility::Text::Format("You must get module by interface, but '{0}' is not.",
                                                     interfaceType.FullName()));
    }
    if (!interfaceType.FullName().starts_with("Korvane.")) {
        throw KorvaneException(Utility::Text::Format("You must get a Korvane module, but '{0}' is not.",
                                                     interfaceType.FullName()));
    }
    // The class name is the interface name without its first character, in the same namespace:
    // IResourceManager leads to ResourceManager. An empty name is passed through, since substr(1)
    // would throw on it.
    const std::string_view name = interfaceType.Name();
    const std::string moduleName =
        Utility::Text::Format("{0}.{1}", interfaceType.Namespace(), name.empty() ? name : name.substr(1));
    auto found = ModuleTypes().find(moduleName);
    if (found == ModuleTypes().end()) {
        throw KorvaneException(Utility::Text::Format("Can not find Korvane module type '{0}'.", moduleName));
    }
    return GetModuleOfClass(*found->second, resname);
}

KorvaneModule* KorvaneEntry::GetModuleOfClass(const Type& moduleType, const std::string& resname) {
    for (auto* node = Modules().First(); node; node = node->Next()) {
        KorvaneModule* module = node->Value().get();
        // Both the type object and the resource name have to match, so one class can have several
        // modules at once, one for each resource name it is requested with.
        if (&module->GetType() == &moduleType && module->ModuleName() == resname) return module;
    }
    return CreateModule(moduleType, resname);
}

KorvaneModule* KorvaneEntry::CreateModule(const Type& moduleType, const std::string& resname) {
    std::unique_ptr<Object> object = moduleType.CreateInstance();
    auto* created = dynamic_cast<KorvaneModule*>(object.get());
    if (!created) throw std::bad_cast();
    // Ownership passes from `object` to `module` here. The release follows at once, with nothing
    // that can throw in between, so the instance is never deleted twice.
    std::unique_ptr<KorvaneModule> module(created);
    static_cast<void>(object.release());
    module->ModuleName(resname);

    ModuleList& modules = Modules();
    const int32_t priority = module->Priority();
    for (auto* node = modules.First(); node; node = node->Next()) {
        // The strict comparison puts a new module behind those of equal priority. With 10, 5, 5 in
        // the list, a 7 goes before the first 5, while another 5 matches no node and is appended
        // at the end.
        if (priority > node->Value()->Priority()) {
            modules.AddBefore(node, std::move(module));
            // `module` has been moved from by now, so the raw pointer taken earlier is returned.
            return created;
        }
    }
    modules.AddLast(std::move(module));
    return created;
}

void KorvaneEntry::Update(float eSeconds, float reSeconds) {
    // The enumerator fails at its next step when a module's Update changes
    // the list, so the modules after it miss this tick.
    auto modules = Modules().GetEnumerator();
    while (modules.MoveNext()) modules.Current()->Update(eSeconds, reSeconds);
}

void KorvaneEntry::Shutdown() {
    ModuleList& modules = Modules();
    // Lowest priority first, and every module is still in the list while the others shut down, so
    // GetModuleOfClass can still find it.
    for (auto* node = modules.Last(); node; node = node->Previous()) node->Value()->Shutdown();

    // Taken out before they are destroyed, so that a destructor meets a
    // consistent (empty) registry.
    std::vector<std::unique_ptr<KorvaneModule>> dropped;
    // Reserving up front means the push_back calls below do not reallocate. Until Clear(), the
    // nodes already visited hold null pointers, and no module code runs in that window.
    dropped.reserve(static_cast<size_t>(modules.Count()));
    for (auto* node = modules.First(); node; node = node->Next()) dropped.push_back(std::move(node->Value()));
    modules.Clear();
    dropped.clear();

    // Comes after the modules are destroyed, so references they give back during shutdown or
    // destruction are cleared as well. The log helper is dropped last, which keeps it in place for
    // all the steps before.
    ReferencePool::ClearAll();
    KorvaneLog::SetLogHelper(nullptr);
}

}  // namespace Korvane

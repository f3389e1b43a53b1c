/*
 * Registers the kit's scene components under fixed names, each with the members a scene may set.
 * The resource and data components take some settings from base classes, so those member pointers
 * pass through Of first. RegisterPlayerKit adds the default package on top of the same
 * registration.
 */
#include "platform/kit/KitComponents.h"

#include "platform/engine/ComponentRegistry.h"
#include "platform/kit/BaseComponent.h"
#include "platform/kit/DefaultConfigHelper.h"
#include "platform/kit/DefaultDataTableHelper.h"
#include "platform/kit/DefaultLocalizationHelper.h"
#include "platform/kit/ResourceComponent.h"

namespace Kit {

namespace {
// A setting declared in a base class, as a member of T.
template <class T, class F, class Base>
F T::*Of(F Base::*member) {
    // &ResourceComponent::InstanceName has the type std::string KitComponent::*, because the
    // member is declared in the base; the cast makes it std::string ResourceComponent::*.
    return static_cast<F T::*>(member);
}

template <class T>
void RegisterDataComponent(const char* name) {
    Engine::RegisterComponent<T>(name)
        .Field("InstanceName", Of<T>(&T::InstanceName))
        .Field("EnableLoadUpdateEvent", Of<T>(&T::EnableLoadUpdateEvent))
        .Field("EnableLoadDependencyAssetEvent", Of<T>(&T::EnableLoadDependencyAssetEvent))
        .Field("HelperTypeName", Of<T>(&T::HelperTypeName));
}
}  // namespace

void RegisterKitComponents() {
    Engine::RegisterComponent<BaseComponent>("Kit.BaseComponent")
        .Field("EnableStrictCheck", &BaseComponent::EnableStrictCheck)
        .Field("EnableEngineLog", &BaseComponent::EnableEngineLog)
        .Field("EditorResourceMode", &BaseComponent::EditorResourceMode)
        .Field("EditorLanguage", &BaseComponent::EditorLanguage);
    Engine::RegisterComponent<ResourceComponent>("Kit.ResourceComponent")
        .Field("InstanceName", Of<ResourceComponent>(&ResourceComponent::InstanceName))
        .Field("ContentFolder", &ResourceComponent::ContentFolder)
        .Field("ResourcePackage", &ResourceComponent::ResourcePackage)
        .Field("ResourceMode", &ResourceComponent::ResourceMode)
        .Field("ReadOnlyPath", &ResourceComponent::ReadOnlyPath)
        .Field("ReadWritePath", &ResourceComponent::ReadWritePath);
    RegisterDataComponent<ConfigComponent>("Kit.ConfigComponent");
    RegisterDataComponent<LocalizationComponent>("Kit.LocalizationComponent");
    RegisterDataComponent<DataTableComponent>("Kit.DataTableComponent");
    // These names must match the type names by which helpers are requested:
    // LocalizationService::DefaultHelperTypeName is "Kit.DefaultLocalizationHelper".
    Engine::RegisterComponent<DefaultConfigHelper>("Kit.DefaultConfigHelper");
    Engine::RegisterComponent<DefaultLocalizationHelper>("Kit.DefaultLocalizationHelper");
    Engine::RegisterComponent<DefaultDataTableHelper>("Kit.DefaultDataTableHelper");
}

void RegisterPlayerKit(const std::string& resourcePackage) {
    RegisterKitComponents();
    // The ResourceComponent constructor copies this value, so only components built after this
    // call start with the package.
    ResourceComponent::DefaultResourcePackage = resourcePackage;
}

}  // namespace Kit

/*
 * Passes a component's settings to the resource manager of the same instance name. Awake chooses
 * the source, then, if a mode is set, hands over paths and mode and starts initialisation.
 */
#include "platform/kit/ResourceComponent.h"

#include "framework/core/KorvaneEntry.h"
#include "platform/kit/AssetPackageSource.h"
#include "platform/kit/ResourceManager.h"

namespace Kit {

namespace {
Korvane::Resource::ResourceManager* ManagerOf(const std::string& instanceName) {
    // Null also when the module is another implementation of IResourceManager; both callers then
    // do nothing.
    return dynamic_cast<Korvane::Resource::ResourceManager*>(
        Korvane::KorvaneEntry::GetModule<Korvane::Resource::IResourceManager>(instanceName));
}
}  // namespace

void ResourceComponent::Awake() {
    auto* manager = ManagerOf(InstanceName);
    if (!manager) return;
    // A content folder wins over a package when both are set.
    if (!ContentFolder.empty())
        manager->SetContentFolder(ContentFolder);
    else if (!ResourcePackage.empty())
        manager->SetResourceSource(std::make_shared<Korvane::Resource::AssetPackageSource>(ResourcePackage));
    if (ResourceMode == Korvane::Resource::ResourceMode::Unspecified) return;
    manager->SetReadOnlyPath(ReadOnlyPath);
    manager->SetReadWritePath(ReadWritePath);
    // Paths and version list callbacks must be in place before InitResources, which in package
    // mode reads the list at once and replaces the source chosen above.
    SetResourceMode(ResourceMode);
    manager->InitResources();
}

void ResourceComponent::SetResourceMode(Korvane::Resource::ResourceMode resourceMode) {
    auto* manager = ManagerOf(InstanceName);
    if (!manager) return;
    manager->SetResourceMode(resourceMode);
    Korvane::Resource::RegisterVersionListCallbacks(resourceMode, manager->GetVersionListSerializers());
}

void ResourceComponent::UnloadAsset(const std::any&) {}

}  // namespace Kit

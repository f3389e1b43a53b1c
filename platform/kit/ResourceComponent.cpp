#include "platform/kit/ResourceComponent.h"

#include "framework/core/KorvaneEntry.h"
#include "platform/kit/ResourceManager.h"

namespace Kit {

void ResourceComponent::Awake() {
    auto* manager =
        dynamic_cast<Korvane::Resource::ResourceManager*>(
            Korvane::KorvaneEntry::GetModule<Korvane::Resource::IResourceManager>(InstanceName));
    if (manager && !ContentFolder.empty()) manager->SetContentFolder(ContentFolder);
}

void ResourceComponent::UnloadAsset(const std::any&) {}

}  // namespace Kit

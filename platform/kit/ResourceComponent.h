#pragma once

#include <any>
#include <string>

#include "platform/kit/KitComponent.h"

namespace Kit {

// The scene side of a resource module: gives the module of its instance name
// ("Data" by default) its content folder, and takes loaded assets back.
class ResourceComponent final : public KitComponent {
public:
    ResourceComponent() { InstanceName = "Data"; }

    // Setting: the folder the module reads from; empty leaves the module as it is.
    std::string ContentFolder;

    void Awake() override;
    // Loaded assets are shared: the asset goes when its last holder lets go.
    void UnloadAsset(const std::any& asset);
};

}  // namespace Kit

#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <any>
#include <string>

#include "framework/version_lists/ResourceMode.h"
#include "platform/kit/KitComponent.h"

namespace Kit {

// The scene side of a resource module: gives the module of its instance name
// ("Data" by default) its content folder, and takes loaded assets back.
class ResourceComponent final : public KitComponent {
public:
    ResourceComponent() {
        InstanceName = "Data";
        ResourcePackage = DefaultResourcePackage;
    }

    // The ResourcePackage every new component starts with: the player's
    // packaged content (RegisterPlayerKit); empty elsewhere.
    static inline std::string DefaultResourcePackage;

    // Setting: the folder the module reads from; empty leaves the module as it is.
    std::string ContentFolder;
    // Setting: a package of the asset package system the module reads from
    // when no content folder is set (asset names are locations in it); empty
    // for none.
    std::string ResourcePackage;
    // Settings: the resource mode and the two folders of the version lists.
    // A mode other than Unspecified is set at wake; package mode then reads
    // the package list.
    Korvane::Resource::ResourceMode ResourceMode = Korvane::Resource::ResourceMode::Unspecified;
    std::string ReadOnlyPath;
    std::string ReadWritePath;

    // Hands the mode to the resource module first, then registers the version
    // list callbacks the mode needs.
    void SetResourceMode(Korvane::Resource::ResourceMode resourceMode);

    void Awake() override;
    // Loaded assets are shared: the asset goes when its last holder lets go.
    void UnloadAsset(const std::any& asset);
};

}  // namespace Kit

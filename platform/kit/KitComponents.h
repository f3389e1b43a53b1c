#pragma once

#include <string>

namespace Kit {

// Makes the kit's scene components known by name (for scene descriptions and
// for the helpers that the data components create by type name), with their
// settings. Safe to call more than once.
void RegisterKitComponents();

// For the player: registers the kit's components and makes every resource
// component that names no content folder read from the package
// `resourcePackage` of the asset package system.
void RegisterPlayerKit(const std::string& resourcePackage);

}  // namespace Kit

#pragma once

namespace Kit {

// Makes the kit's scene components known by name (for scene descriptions and
// for the helpers that the data components create by type name), with their
// settings. Safe to call more than once.
void RegisterKitComponents();

}  // namespace Kit

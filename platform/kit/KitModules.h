#pragma once

// Makes the framework's module classes known to KorvaneEntry. The kit's base
// component calls it before it requests any module (tests call it too);
// calling it again does no harm.
namespace Kit {

void RegisterFrameworkModules();

}  // namespace Kit

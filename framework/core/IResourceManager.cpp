/*
 * Defines IResourceManager for the framework's type system under its full dotted name.
 */
#include "framework/core/IResourceManager.h"

namespace Korvane::Resource {

KORVANE_DEFINE_INTERFACE(IResourceManager, "Korvane.Resource.IResourceManager")

}  // namespace Korvane::Resource

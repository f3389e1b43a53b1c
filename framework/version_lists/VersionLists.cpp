/*
 * Holds the one throw that both CheckName overloads reach for an unacceptable name.
 */
#include "framework/version_lists/VersionLists.h"

#include "framework/core/KorvaneException.h"

namespace Korvane::Resource::VersionListDetail {

void ThrowNameInvalid() {
    throw KorvaneException("Name is invalid.");
}

}  // namespace Korvane::Resource::VersionListDetail

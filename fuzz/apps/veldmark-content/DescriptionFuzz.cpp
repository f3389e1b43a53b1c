// The content build's source description: any text is read or refused with
// a BuildError, and what is read holds only names the player accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "apps/veldmark-content/ContentSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ContentBuild::SourceDescription description;
    try {
        description = ContentBuild::ParseDescription(
            std::string_view(reinterpret_cast<const char*>(data), size), "content.json");
    } catch (const ContentBuild::BuildError&) {
        return 0;
    }
    for (const auto& package : description.packages) {
        if (!ContentBuild::IsSafeFileName(package.name)) std::abort();
        for (const auto& file : package.files) {
            if (!ContentBuild::IsSafeFileName(file.name)) std::abort();
            if (!file.assetPath.starts_with("Assets/") || !ContentBuild::IsSafeRelativePath(file.assetPath))
                std::abort();
            if (!file.supplement && !ContentBuild::IsSafeRelativePath(file.source)) std::abort();
        }
    }
    return 0;
}

#pragma once

#include <any>
#include <string_view>

namespace Kit {

// What a data helper parses from a loaded object: a text asset or a byte
// array, as bytes when the asset name ends with ".bytes" and as text
// otherwise (bytes decoded as UTF-8). An empty any for any other object.
std::any DataAssetContent(std::string_view assetName, const std::any& asset);

}  // namespace Kit

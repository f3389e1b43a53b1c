/*
 * Converts a loaded asset between text and bytes so that its form fits its name.
 */
#include "platform/kit/DataHelperSupport.h"

#include <memory>
#include <string>
#include <vector>

#include "framework/core/Utility.h"
#include "framework/data/DataFile.h"

namespace Kit {

namespace DataFile = Korvane::DataFile;

std::any DataAssetContent(std::string_view assetName, const std::any& asset) {
    const bool binary = DataFile::HasBytesExtension(assetName);
    if (const std::string* text = DataFile::TextOf(asset)) {
        // An asset already in the right form is handed back as it is. Only a mismatch builds a new
        // shared buffer: a text asset named "items.bytes" has its characters copied one for one
        // into bytes.
        if (!binary) return asset;
        return DataFile::SharedBytes(
            std::make_shared<const std::vector<uint8_t>>(text->begin(), text->end()));
    }
    if (auto bytes = DataFile::BytesOf(asset)) {
        if (binary) return asset;
        return DataFile::SharedText(std::make_shared<const std::string>(
            Korvane::Utility::Converter::GetString(Korvane::ConstBytes(*bytes))));
    }
    return {};
}

}  // namespace Kit

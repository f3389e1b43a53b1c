/*
 * Converts float pixels to four bytes each, row by row, and hands the array to libpng's simplified
 * write API.
 */
#include "platform/render/Png.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/engine/EngineLog.h"

namespace Engine::Rendering {
namespace {

uint8_t ToByte(float value) {
    // Clamping comes before rounding, so the result fits a byte: 0.5 gives 127.5 and rounds to
    // 128, 3.0 gives 255.
    if (!(value > 0.0f)) return 0;  // also NaN
    return static_cast<uint8_t>(std::lround(std::min(value, 1.0f) * 255.0f));
}

}  // namespace

bool WritePng(const RenderTexture& texture, const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    bytes.reserve(texture.pixels().size() * 4);
    for (const Color& pixel : texture.pixels()) {
        bytes.insert(bytes.end(), {ToByte(pixel.r), ToByte(pixel.g), ToByte(pixel.b), ToByte(pixel.a)});
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(texture.width());
    image.height = static_cast<png_uint_32>(texture.height());
    image.format = PNG_FORMAT_RGBA;
    // The data is already 8-bit, so no conversion is asked for; a row stride of 0 means tightly
    // packed rows.
    const bool written = png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr) != 0;
    if (!written) {
        Debug::LogError("Could not write the PNG file \"" + path.string() + "\": " + image.message);
    }
    png_image_free(&image);
    return written;
}

}  // namespace Engine::Rendering

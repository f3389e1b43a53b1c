/*
 * Stores a colour image as a row-major float array and samples it by point or bilinear filtering.
 * Reads outside the image repeat its edge pixels, while writes outside are dropped. Sampling
 * relies on that edge rule for neighbours beyond the border.
 */
#include "platform/render/RenderTexture.h"

#include <algorithm>
#include <cmath>

namespace Engine::Rendering {
namespace {

// A side of at least 1 keeps the clamp to size - 1 in GetPixel valid.
int32_t ClampSide(int32_t side) {
    return std::clamp(side, 1, kMaxTextureSize);
}

// Texel-space coordinate, kept in a range where the integer conversion is
// defined.
float TexelCoordinate(float uv, int32_t size) {
    // Clamping would let NaN through, so non-finite input becomes 0 first.
    if (!std::isfinite(uv)) uv = 0.0f;
    return std::clamp(uv, -1.0f, 2.0f) * static_cast<float>(size);
}

Color Lerp(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

}  // namespace

const char* FilterModeName(FilterMode mode) {
    return mode == FilterMode::Bilinear ? "bilinear" : "point";
}

const char* FormatName(RenderTextureFormat format) {
    return format == RenderTextureFormat::ARGBFloat ? "ARGBFloat" : "ARGB32";
}

RenderTexture::RenderTexture(std::string name, RenderTextureDescriptor descriptor, FilterMode filterMode)
    : m_Name(std::move(name)), m_Descriptor(descriptor), m_FilterMode(filterMode) {
    // The stored descriptor holds the clamped size, which can differ from the one requested.
    m_Descriptor.width = ClampSide(m_Descriptor.width);
    m_Descriptor.height = ClampSide(m_Descriptor.height);
    m_Pixels.resize(static_cast<size_t>(m_Descriptor.width) * static_cast<size_t>(m_Descriptor.height));
}

Color RenderTexture::GetPixel(int32_t x, int32_t y) const {
    x = std::clamp(x, 0, width() - 1);
    y = std::clamp(y, 0, height() - 1);
    return m_Pixels[static_cast<size_t>(y) * static_cast<size_t>(width()) + static_cast<size_t>(x)];
}

void RenderTexture::SetPixel(int32_t x, int32_t y, Color color) {
    if (x < 0 || y < 0 || x >= width() || y >= height()) return;
    m_Pixels[static_cast<size_t>(y) * static_cast<size_t>(width()) + static_cast<size_t>(x)] = color;
}

void RenderTexture::Fill(Color color) {
    std::fill(m_Pixels.begin(), m_Pixels.end(), color);
}

Color RenderTexture::Sample(float u, float v) const {
    const float x = TexelCoordinate(u, width());
    const float y = TexelCoordinate(v, height());
    if (m_FilterMode == FilterMode::Point) {
        return GetPixel(static_cast<int32_t>(std::floor(x)), static_cast<int32_t>(std::floor(y)));
    }
    // Texel centres become whole numbers here. In a 2-wide texture, u = 0.5 gives x = 1 and fx =
    // 0.5, an even mix of columns 0 and 1.
    const float fx = x - 0.5f;
    const float fy = y - 0.5f;
    // Floor, not truncation: at u = 0, fx is -0.5 and the columns are -1 and 0, both read as
    // column 0. Truncating would give a weight of -0.5 and extrapolate.
    const float x0 = std::floor(fx);
    const float y0 = std::floor(fy);
    const int32_t ix = static_cast<int32_t>(x0);
    const int32_t iy = static_cast<int32_t>(y0);
    const Color top = Lerp(GetPixel(ix, iy), GetPixel(ix + 1, iy), fx - x0);
    const Color bottom = Lerp(GetPixel(ix, iy + 1), GetPixel(ix + 1, iy + 1), fx - x0);
    return Lerp(top, bottom, fy - y0);
}

}  // namespace Engine::Rendering

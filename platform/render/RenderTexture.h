#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Render textures of the CPU render pipeline: RGBA float images.
namespace Engine::Rendering {

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
    bool operator==(const Color&) const = default;
};

enum class FilterMode : int32_t { Point = 0, Bilinear = 1 };

// A label only: every texture stores 32-bit floats per channel.
enum class RenderTextureFormat : int32_t { ARGB32 = 0, ARGBFloat = 1 };

// Largest side the pipeline allocates; larger sizes are clamped to it, and
// every side is at least 1.
inline constexpr int32_t kMaxTextureSize = 4096;

struct RenderTextureDescriptor {
    int32_t width = 1;
    int32_t height = 1;
    RenderTextureFormat colorFormat = RenderTextureFormat::ARGB32;
    int32_t depthBufferBits = 0;
    bool operator==(const RenderTextureDescriptor&) const = default;
};

const char* FilterModeName(FilterMode mode);
const char* FormatName(RenderTextureFormat format);

// Row 0 is the top row. Channel values are not clamped, so shader passes may
// compute outside 0..1; only the PNG writer clamps.
class RenderTexture {
public:
    RenderTexture(std::string name, RenderTextureDescriptor descriptor,
                  FilterMode filterMode = FilterMode::Point);

    const std::string& name() const { return m_Name; }
    const RenderTextureDescriptor& descriptor() const { return m_Descriptor; }
    int32_t width() const { return m_Descriptor.width; }
    int32_t height() const { return m_Descriptor.height; }
    FilterMode filterMode() const { return m_FilterMode; }
    void filterMode(FilterMode mode) { m_FilterMode = mode; }

    // Coordinates outside the texture are clamped to its edge.
    Color GetPixel(int32_t x, int32_t y) const;
    // Writes outside the texture are ignored.
    void SetPixel(int32_t x, int32_t y, Color color);
    void Fill(Color color);
    // Samples at (u, v) in 0..1 (texel centres at (i + 0.5) / size) with the
    // texture's filter mode, clamped to the edge; a non-finite coordinate
    // reads as 0.
    Color Sample(float u, float v) const;

    const std::vector<Color>& pixels() const { return m_Pixels; }

private:
    std::string m_Name;
    RenderTextureDescriptor m_Descriptor;
    FilterMode m_FilterMode;
    std::vector<Color> m_Pixels;
};

}  // namespace Engine::Rendering

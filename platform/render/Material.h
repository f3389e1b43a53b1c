#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/render/RenderTexture.h"

namespace Engine::Rendering {

class Material;

// What a shader pass sees for one destination pixel: the blit's source, the
// material (for its float properties) and the pixel's centre in 0..1.
struct ShaderInput {
    const RenderTexture& source;
    const Material& material;
    float u;
    float v;

    Color Sample(float su, float sv) const { return source.Sample(su, sv); }
    // Size of one source texel in texture coordinates.
    float TexelWidth() const { return 1.0f / static_cast<float>(source.width()); }
    float TexelHeight() const { return 1.0f / static_cast<float>(source.height()); }
};

// A shader pass, evaluated once per destination pixel of a blit.
using ShaderPass = std::function<Color(const ShaderInput&)>;

class Material {
public:
    Material(std::string name, std::vector<ShaderPass> passes);

    const std::string& name() const { return m_Name; }
    int32_t passCount() const { return static_cast<int32_t>(m_Passes.size()); }
    // The pass at index, or null when out of range or empty.
    const ShaderPass* Pass(int32_t index) const;

    void SetFloat(const std::string& property, float value) { m_Floats[property] = value; }
    // 0 for a property never set.
    float GetFloat(const std::string& property) const;
    bool HasFloat(const std::string& property) const { return m_Floats.count(property) != 0; }

private:
    std::string m_Name;
    std::vector<ShaderPass> m_Passes;
    std::map<std::string, float> m_Floats;
};

}  // namespace Engine::Rendering

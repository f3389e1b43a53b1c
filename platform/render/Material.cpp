/*
 * Looks up shader passes and float properties, answering a failed lookup with null or 0 rather
 * than an exception.
 */
#include "platform/render/Material.h"

namespace Engine::Rendering {

Material::Material(std::string name, std::vector<ShaderPass> passes)
    : m_Name(std::move(name)), m_Passes(std::move(passes)) {}

const ShaderPass* Material::Pass(int32_t index) const {
    // The range test runs first, so the subscript stays within the vector.
    if (index < 0 || index >= passCount() || !m_Passes[static_cast<size_t>(index)]) return nullptr;
    return &m_Passes[static_cast<size_t>(index)];
}

float Material::GetFloat(const std::string& property) const {
    const auto found = m_Floats.find(property);
    return found == m_Floats.end() ? 0.0f : found->second;
}

}  // namespace Engine::Rendering

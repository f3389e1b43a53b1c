/*
 * Builds the pair, turning an absent name into an empty one, and renders it as text.
 */
#include "framework/core/TypeNamePair.h"

#include "framework/core/KorvaneException.h"
#include "framework/core/Utility.h"

namespace Korvane {

TypeNamePair::TypeNamePair(const ::Korvane::Type* type) : TypeNamePair(type, std::nullopt) {}

TypeNamePair::TypeNamePair(const ::Korvane::Type* type, const std::optional<std::string>& name)
    : m_Type(type), m_Name(name.value_or(std::string())) {
    if (!type) throw KorvaneException("Type is invalid.");
}

std::string TypeNamePair::ToString() const {
    // A default-built pair has no class, so the constructor's check does not cover this call.
    if (!m_Type) throw KorvaneException("Type is invalid.");
    if (m_Name.empty()) return m_Type->FullName();
    return Utility::Text::Format("{0}.{1}", m_Type->FullName(), m_Name);
}

}  // namespace Korvane

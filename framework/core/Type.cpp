/*
 * Implements the run-time class descriptor: short name and namespace are cut from the full name on
 * demand, ancestry is followed through the base pointers, and instances come from the stored
 * factory.
 */
#include "framework/core/Type.h"

#include <stdexcept>
#include <utility>

namespace Korvane {

Type::Type(std::string fullName, std::type_index id, uint32_t flags, Factory factory,
           std::vector<const Type*> bases)
    : m_FullName(std::move(fullName)),
      m_Id(id),
      m_Flags(flags),
      m_Factory(factory),
      m_Bases(std::move(bases)) {}

// The returned view points into m_FullName, so it must not outlive the descriptor.
std::string_view Type::Name() const noexcept {
    std::string_view full(m_FullName);
    auto dot = full.rfind('.');
    return dot == std::string_view::npos ? full : full.substr(dot + 1);
}

std::string_view Type::Namespace() const noexcept {
    std::string_view full(m_FullName);
    auto dot = full.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : full.substr(0, dot);
}

bool Type::IsSubclassOfOrSame(const Type& other) const noexcept {
    // Descriptors are compared by address, so two with equal names are still different types. The
    // recursion ends at types with no bases.
    if (this == &other) return true;
    for (const Type* base : m_Bases) {
        if (base->IsSubclassOfOrSame(other)) return true;
    }
    return false;
}

std::unique_ptr<Object> Type::CreateInstance() const {
    if (!m_Factory) {
        throw std::logic_error("Cannot create an instance of '" + m_FullName +
                               "': it is abstract or has no parameterless constructor.");
    }
    return std::unique_ptr<Object>(m_Factory());
}

}  // namespace Korvane

#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "framework/core/Type.h"

namespace Korvane {

// Key of the data tables: a row class and a table name (empty when none).
class TypeNamePair {
public:
    // A pair without a class; only its text form fails.
    TypeNamePair() = default;
    // "Type is invalid." for a missing class; a missing name is empty.
    explicit TypeNamePair(const ::Korvane::Type* type);
    TypeNamePair(const ::Korvane::Type* type, const std::optional<std::string>& name);

    const ::Korvane::Type* Type() const noexcept { return m_Type; }
    const std::string& Name() const noexcept { return m_Name; }

    // The class's full name, followed by "." and the name when there is one.
    std::string ToString() const;

    bool operator==(const TypeNamePair& other) const noexcept {
        return m_Type == other.m_Type && m_Name == other.m_Name;
    }
    size_t Hash() const noexcept {
        return std::hash<const void*>()(m_Type) ^ std::hash<std::string>()(m_Name);
    }

private:
    const ::Korvane::Type* m_Type = nullptr;
    std::string m_Name;
};

}  // namespace Korvane

template <>
struct std::hash<Korvane::TypeNamePair> {
    size_t operator()(const Korvane::TypeNamePair& pair) const noexcept { return pair.Hash(); }
};

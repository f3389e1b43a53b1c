#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace Korvane {

class Type;

// Root of every class that the framework creates or identifies at run time
// (modules, poolable objects, data rows). Interfaces derive from it
// virtually, so a concrete class has one root whatever it implements.
class Object {
public:
    virtual ~Object() = default;
    virtual const Type& GetType() const = 0;
};

// Run-time descriptor of a class: its full name (namespace path joined with
// "."), what kind of class it is, the classes and interfaces it derives from,
// and a factory for its parameterless constructor where it has one.
class Type {
public:
    enum Flags : uint32_t {
        None = 0,
        Interface = 1u << 0,
        Abstract = 1u << 1,
        ValueType = 1u << 2,
    };
    using Factory = Object* (*)();

    Type(std::string fullName, std::type_index id, uint32_t flags, Factory factory,
         std::vector<const Type*> bases);
    Type(const Type&) = delete;
    Type& operator=(const Type&) = delete;

    const std::string& FullName() const noexcept { return m_FullName; }
    // Part after the last ".".
    std::string_view Name() const noexcept;
    // Part before the last "."; empty for a class outside any namespace.
    std::string_view Namespace() const noexcept;
    std::type_index Id() const noexcept { return m_Id; }

    bool IsInterface() const noexcept { return (m_Flags & Interface) != 0; }
    bool IsAbstract() const noexcept { return (m_Flags & (Abstract | Interface)) != 0; }
    bool IsValueType() const noexcept { return (m_Flags & ValueType) != 0; }
    // A class proper: neither an interface nor a value type.
    bool IsClass() const noexcept { return !IsInterface() && !IsValueType(); }
    const std::vector<const Type*>& Bases() const noexcept { return m_Bases; }

    // True when this type is `other` or derives from it, directly or not.
    bool IsSubclassOfOrSame(const Type& other) const noexcept;

    bool CanCreate() const noexcept { return m_Factory != nullptr; }
    // A new instance from the parameterless constructor. Throws
    // std::logic_error for an abstract class or one without that constructor.
    std::unique_ptr<Object> CreateInstance() const;

    template <class T, class... Bases>
    static Type Make(std::string fullName, uint32_t flags = None) {
        Factory factory = nullptr;
        if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T> &&
                      std::is_base_of_v<Object, T>) {
            factory = [] { return static_cast<Object*>(new T()); };
        }
        if constexpr (std::is_abstract_v<T>) flags |= Abstract;
        return Type(std::move(fullName), typeid(T), flags, factory, {&Bases::StaticType()...});
    }

    bool operator==(const Type& other) const noexcept { return this == &other; }

private:
    std::string m_FullName;
    std::type_index m_Id;
    uint32_t m_Flags;
    Factory m_Factory;
    std::vector<const Type*> m_Bases;
};

template <class T>
const Type& TypeOf() {
    return T::StaticType();
}

}  // namespace Korvane

// Inside a class body: the class's descriptor and its GetType().
#define KORVANE_CLASS(Class)                          \
public:                                               \
    static const ::Korvane::Type& StaticType();       \
    const ::Korvane::Type& GetType() const override { \
        return StaticType();                          \
    }

// Inside an interface or abstract base body: only the descriptor.
#define KORVANE_INTERFACE(Iface) \
public:                          \
    static const ::Korvane::Type& StaticType();

// Inside a class template's body (or any class defined in a header only):
// the descriptor defined in place.
#define KORVANE_CLASS_INLINE(Class, FullName, ...)                             \
public:                                                                        \
    static const ::Korvane::Type& StaticType() {                               \
        static const ::Korvane::Type type =                                    \
            ::Korvane::Type::Make<Class __VA_OPT__(, ) __VA_ARGS__>(FullName); \
        return type;                                                           \
    }                                                                          \
    const ::Korvane::Type& GetType() const override {                          \
        return StaticType();                                                   \
    }

// In one source file: the descriptor of a class, with its full name and the
// framework classes and interfaces it derives from.
#define KORVANE_DEFINE_CLASS(Class, FullName, ...)                                                    \
    const ::Korvane::Type& Class::StaticType() {                                                      \
        static const ::Korvane::Type type =                                                           \
            ::Korvane::Type::Make<Class __VA_OPT__(, ) __VA_ARGS__>(FullName, ::Korvane::Type::None); \
        return type;                                                                                  \
    }

#define KORVANE_DEFINE_INTERFACE(Iface, FullName, ...)                                                     \
    const ::Korvane::Type& Iface::StaticType() {                                                           \
        static const ::Korvane::Type type =                                                                \
            ::Korvane::Type::Make<Iface __VA_OPT__(, ) __VA_ARGS__>(FullName, ::Korvane::Type::Interface); \
        return type;                                                                                       \
    }

#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

// Component types by name, and their public fields that a scene description
// may set (SceneDescription.h).
namespace Engine {

// A setting as written in a scene description.
struct FieldValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    bool isInteger = false;
    int64_t integer = 0;
    std::string text;
    std::vector<FieldValue> items;
};

// Finds the objects that reference fields name by path from the scene's roots.
class FieldResolver {
public:
    virtual ~FieldResolver() = default;
    virtual SceneObject* FindObject(std::string_view path) const = 0;
};

struct FieldInfo {
    std::string name;
    // Empty text on success, else what was wrong with the value.
    std::function<std::string(Component&, const FieldValue&, const FieldResolver&)> assign;
};

class ComponentTypeInfo {
public:
    ComponentTypeInfo(std::string name, std::function<std::unique_ptr<Component>()> factory)
        : m_Name(std::move(name)), m_Factory(std::move(factory)) {}
    const std::string& Name() const { return m_Name; }
    std::unique_ptr<Component> Create() const;
    const FieldInfo* FindField(std::string_view name) const;
    void AddField(FieldInfo field);

private:
    std::string m_Name;
    std::function<std::unique_ptr<Component>()> m_Factory;
    std::vector<FieldInfo> m_Fields;
};

namespace ComponentRegistry {
// Registering a name again replaces the earlier type. When the two
// registrations belong to different owners (code modules, or a module and
// the host) the replacement is logged as a warning naming the type.
std::shared_ptr<ComponentTypeInfo> Add(std::string name, std::function<std::unique_ptr<Component>()> factory);
const ComponentTypeInfo* Find(std::string_view name);
// Who registered the type: a module's label, empty for the host (or an
// unknown name).
std::string OwnerOf(std::string_view name);

// While it lives, registrations on this thread belong to the code module
// `label` (the code-module runtime opens one around a module's static
// initialisers). Scopes nest.
class ModuleScope {
public:
    explicit ModuleScope(std::string label);
    ~ModuleScope();
    ModuleScope(const ModuleScope&) = delete;
    ModuleScope& operator=(const ModuleScope&) = delete;

private:
    std::string m_Previous;
};
}  // namespace ComponentRegistry

namespace Detail {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

std::string ReadNumbers(const FieldValue& value, float* out, size_t count);

template <class F>
std::string AssignValue(F& field, const FieldValue& value, const FieldResolver& resolver) {
    using K = FieldValue::Kind;
    if constexpr (std::is_same_v<F, std::string>) {
        if (value.kind != K::String) return "expects text";
        field = value.text;
    } else if constexpr (std::is_same_v<F, bool>) {
        if (value.kind != K::Bool) return "expects true or false";
        field = value.boolean;
    } else if constexpr (std::is_integral_v<F> || std::is_enum_v<F>) {
        using I = typename std::conditional_t<std::is_enum_v<F>, std::underlying_type<F>,
                                              std::type_identity<F>>::type;
        if (value.kind != K::Number || !value.isInteger) return "expects an integer";
        if constexpr (std::is_signed_v<I>) {
            if (value.integer < std::numeric_limits<I>::min() ||
                value.integer > std::numeric_limits<I>::max())
                return "integer out of range";
        } else {
            if (value.integer < 0 || static_cast<uint64_t>(value.integer) > std::numeric_limits<I>::max())
                return "integer out of range";
        }
        field = static_cast<F>(static_cast<I>(value.integer));
    } else if constexpr (std::is_floating_point_v<F>) {
        if (value.kind != K::Number) return "expects a number";
        field = static_cast<F>(value.number);
    } else if constexpr (std::is_same_v<F, Vector2>) {
        float v[2];
        if (auto error = ReadNumbers(value, v, 2); !error.empty()) return error;
        field = {v[0], v[1]};
    } else if constexpr (std::is_same_v<F, Vector3>) {
        float v[3];
        if (auto error = ReadNumbers(value, v, 3); !error.empty()) return error;
        field = {v[0], v[1], v[2]};
    } else if constexpr (std::is_pointer_v<F>) {
        static_assert(sizeof(F) == 0,
                      "a scene reference field is an Engine::Ref<T>, which sees its target go");
    } else if constexpr (IsRef<F>) {
        using Target = typename F::element_type;
        if (value.kind == K::Null) {
            field = nullptr;
            return {};
        }
        if (value.kind != K::String) return "expects an object path";
        SceneObject* object = resolver.FindObject(value.text);
        if (!object) return "no object at '" + value.text + "'";
        if constexpr (std::is_same_v<Target, SceneObject>) {
            field = object;
        } else {
            Target* component = object->GetComponent<Target>();
            if (!component) return "object '" + value.text + "' has no such component";
            field = component;
        }
    } else if constexpr (IsVector<F>::value) {
        if (value.kind != K::Array) return "expects an array";
        F items;
        for (const FieldValue& item : value.items) {
            typename F::value_type element{};
            if (auto error = AssignValue(element, item, resolver); !error.empty()) return error;
            items.push_back(std::move(element));
        }
        field = std::move(items);
    } else {
        static_assert(sizeof(F) == 0, "field type not supported by scene descriptions");
    }
    return {};
}

}  // namespace Detail

// Fluent registration of a component type and its settable fields:
//   Engine::RegisterComponent<MainLoading>("MainLoading")
//       .Field("TipMsgCD", &MainLoading::TipMsgCD)
//       .Field("m_Slider", &MainLoading::m_Slider);
template <class T>
class ComponentType {
public:
    explicit ComponentType(std::shared_ptr<ComponentTypeInfo> info) : m_Info(std::move(info)) {}

    template <class F>
    ComponentType& Field(std::string name, F T::*member) {
        m_Info->AddField({std::move(name), [member](Component& component, const FieldValue& value,
                                                    const FieldResolver& resolver) {
                              return Detail::AssignValue(static_cast<T&>(component).*member, value, resolver);
                          }});
        return *this;
    }

private:
    std::shared_ptr<ComponentTypeInfo> m_Info;
};

template <class T>
ComponentType<T> RegisterComponent(std::string name) {  // NOLINT(performance-unnecessary-value-param): moved
    static_assert(std::is_base_of_v<Component, T> && std::is_default_constructible_v<T>);
    return ComponentType<T>(ComponentRegistry::Add(std::move(name), [] { return std::make_unique<T>(); }));
}

}  // namespace Engine

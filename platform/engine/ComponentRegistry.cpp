#include "platform/engine/ComponentRegistry.h"

#include <map>
#include <mutex>

namespace Engine {
namespace {
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<ComponentTypeInfo>, std::less<>> types;
};
Registry& Types() {
    static Registry registry;
    return registry;
}
}  // namespace

std::unique_ptr<Component> ComponentTypeInfo::Create() const {
    auto component = m_Factory();
    if (component) component->m_TypeName = m_Name;
    return component;
}

const FieldInfo* ComponentTypeInfo::FindField(std::string_view name) const {
    for (const FieldInfo& field : m_Fields) {
        if (field.name == name) return &field;
    }
    return nullptr;
}

void ComponentTypeInfo::AddField(FieldInfo field) {
    for (FieldInfo& existing : m_Fields) {
        if (existing.name == field.name) {
            existing = std::move(field);
            return;
        }
    }
    m_Fields.push_back(std::move(field));
}

namespace ComponentRegistry {
std::shared_ptr<ComponentTypeInfo> Add(std::string name,
                                       std::function<std::unique_ptr<Component>()> factory) {
    Registry& registry = Types();
    std::lock_guard lock(registry.mutex);
    auto& info = registry.types[name];
    // Replaced in place: descriptors handed out by Find stay valid.
    if (info) {
        *info = ComponentTypeInfo(std::move(name), std::move(factory));
    } else {
        info = std::make_shared<ComponentTypeInfo>(std::move(name), std::move(factory));
    }
    return info;
}

const ComponentTypeInfo* Find(std::string_view name) {
    Registry& registry = Types();
    std::lock_guard lock(registry.mutex);
    auto it = registry.types.find(name);
    return it == registry.types.end() ? nullptr : it->second.get();
}
}  // namespace ComponentRegistry

namespace Detail {
std::string ReadNumbers(const FieldValue& value, float* out, size_t count) {
    if (value.kind != FieldValue::Kind::Array || value.items.size() != count) {
        return "expects an array of " + std::to_string(count) + " numbers";
    }
    for (size_t i = 0; i < count; ++i) {
        if (value.items[i].kind != FieldValue::Kind::Number) return "expects numbers";
        out[i] = static_cast<float>(value.items[i].number);
    }
    return {};
}
}  // namespace Detail

}  // namespace Engine

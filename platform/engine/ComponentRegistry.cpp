/*
 * Keeps a process-wide table from type name to component descriptor, together with the owner that
 * registered it. The owner comes from a thread-local label that ModuleScope swaps in and later
 * restores, so Add needs no owner argument. The mutex guards the table only: Create, FindField and
 * AddField work on a descriptor without taking it.
 */
#include "platform/engine/ComponentRegistry.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/engine/EngineLog.h"

namespace Engine {
namespace {
struct Registration {
    std::shared_ptr<ComponentTypeInfo> info;
    std::string owner;
};
struct Registry {
    std::mutex mutex;
    std::map<std::string, Registration, std::less<>> types;
};
thread_local std::string t_Owner;

std::string Describe(const std::string& owner) {
    return owner.empty() ? std::string("the host") : "module " + owner;
}
Registry& Types() {
    // Built on first use, so registrations from static initialisers in other source files find it
    // ready.
    static Registry registry;
    return registry;
}
}  // namespace

std::unique_ptr<Component> ComponentTypeInfo::Create() const {
    auto component = m_Factory();
    // Set after construction, so a component's constructor does not yet see its registered name
    // through TypeName().
    if (component) component->m_TypeName = m_Name;
    return component;
}

// The pointer leads into m_Fields; adding a field or registering the type again can invalidate it.
const FieldInfo* ComponentTypeInfo::FindField(std::string_view name) const {
    for (const FieldInfo& field : m_Fields) {
        if (field.name == name) return &field;
    }
    return nullptr;
}

void ComponentTypeInfo::AddField(FieldInfo field) {
    // A repeated name overwrites its entry, which keeps names unique for FindField's first-match
    // search.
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
    std::string warning;
    std::shared_ptr<ComponentTypeInfo> result;
    {
        std::lock_guard lock(registry.mutex);
        // A new name gets an entry with null `info`, which tells a first registration from a
        // repeat. A repeat also starts with no fields, so they must be added again.
        auto& entry = registry.types[name];
        // Replaced in place: descriptors handed out by Find stay valid.
        if (entry.info) {
            // A repeat by the same owner is silent. The text is built before `name` is moved from
            // below.
            if (entry.owner != t_Owner) {
                warning = "Component type '" + name + "' of " + Describe(entry.owner) + " is replaced by " +
                          Describe(t_Owner);
            }
            *entry.info = ComponentTypeInfo(std::move(name), std::move(factory));
        } else {
            entry.info = std::make_shared<ComponentTypeInfo>(std::move(name), std::move(factory));
        }
        entry.owner = t_Owner;
        result = entry.info;
    }
    // Logged outside the lock: a log sink may look types up.
    if (!warning.empty()) Debug::LogWarning(warning);
    return result;
}

const ComponentTypeInfo* Find(std::string_view name) {
    Registry& registry = Types();
    std::lock_guard lock(registry.mutex);
    auto it = registry.types.find(name);
    return it == registry.types.end() ? nullptr : it->second.info.get();
}

std::string OwnerOf(std::string_view name) {
    Registry& registry = Types();
    std::lock_guard lock(registry.mutex);
    auto it = registry.types.find(name);
    return it == registry.types.end() ? std::string() : it->second.owner;
}

// With "b" opened inside "a", closing "b" restores "a". Scopes must close in reverse order on the
// thread that opened them.
ModuleScope::ModuleScope(std::string label) : m_Previous(std::exchange(t_Owner, std::move(label))) {}

ModuleScope::~ModuleScope() {
    t_Owner = std::move(m_Previous);
}
}  // namespace ComponentRegistry

namespace Detail {
// On failure `out` may be partly written: [1, "x"] sets out[0] and then fails. AssignValue
// therefore reads into a local array and leaves the field unchanged on error.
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

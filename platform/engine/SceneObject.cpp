/*
 * Keeps the tree of scene objects: a scene owns its roots, each object owns its children and
 * components, and parent links are plain pointers back up. When the scene belongs to a runtime,
 * changes of activation, added components and destruction are passed on to it; otherwise they only
 * alter the tree, at once. Path lookups follow exact names from a starting level and also see
 * inactive objects, while the search by bare name covers loaded scenes and skips inactive
 * branches.
 */
#include "platform/engine/SceneObject.h"

#include <algorithm>
#include <atomic>

#include "platform/engine/Component.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/EngineLog.h"
#include "platform/engine/Runtime.h"

namespace Engine {
namespace {
// Atomic so that objects created on different threads draw different codes. The first object gets
// 1000.
std::atomic<int32_t> g_NextHashCode{1000};

// Checks an object before its children, in child order. An inactive or dying object hides its
// whole branch, so starting from a root, a match is active in the hierarchy.
SceneObject* FindByNameBelow(SceneObject* object, std::string_view name) {
    if (!object->ActiveSelf() || object->IsBeingDestroyed()) return nullptr;
    if (object->Name() == name) return object;
    for (size_t i = 0; i < object->ChildCount(); ++i) {
        if (auto* found = FindByNameBelow(object->Child(i), name)) return found;
    }
    return nullptr;
}

// Splits the path at '/'; `firstStep` picks the start and later names are matched among children.
// "Canvas/Bar" calls firstStep("Canvas"), then looks for "Bar" below the result. The first sibling
// with a matching name is taken without backtracking: if two roots are named A and only the second
// has a child B, "A/B" gives null.
SceneObject* FindPath(std::string_view path, auto&& firstStep) {
    size_t start = 0;
    SceneObject* current = nullptr;
    bool first = true;
    while (true) {
        const size_t end = path.find('/', start);
        const std::string_view name =
            path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        if (first) {
            current = firstStep(name);
            first = false;
        } else {
            SceneObject* next = nullptr;
            for (size_t i = 0; i < current->ChildCount(); ++i) {
                if (current->Child(i)->Name() == name) {
                    next = current->Child(i);
                    break;
                }
            }
            current = next;
        }
        // The null check must come before the next round, which reads the children of `current`.
        if (!current || end == std::string_view::npos) return current;
        start = end + 1;
    }
}
}  // namespace

SceneObject::SceneObject(std::string name, Scene* scene)
    : m_Name(std::move(name)), m_Scene(scene), m_HashCode(g_NextHashCode.fetch_add(1)) {}

SceneObject::~SceneObject() = default;

bool SceneObject::ActiveInHierarchy() const {
    for (const SceneObject* object = this; object; object = object->m_Parent) {
        if (!object->m_Active) return false;
    }
    return true;
}

// The old hierarchy state is taken before the flag changes, because the runtime is told what it
// was. Below an inactive parent it is false before and after.
void SceneObject::SetActive(bool active) {
    if (active == m_Active) return;
    const bool was = ActiveInHierarchy();
    m_Active = active;
    Runtime* runtime = m_Scene ? m_Scene->m_Runtime : nullptr;
    if (runtime) runtime->ActivationChanged(this, was);
}

SceneObject* SceneObject::Child(size_t index) const {
    return index < m_Children.size() ? m_Children[index].get() : nullptr;
}

// Null makes the object a root. Moving below itself or a descendant, or into another scene, is
// refused and changes nothing. On success it becomes the last sibling; asking for the current
// parent succeeds without reordering.
bool SceneObject::SetParent(SceneObject* parent) {
    if (parent == m_Parent) return true;
    for (SceneObject* up = parent; up; up = up->m_Parent) {
        if (up == this) return false;
    }
    if (parent && parent->m_Scene != m_Scene) return false;
    auto& from = m_Parent ? m_Parent->m_Children : m_Scene->m_Roots;
    auto it = std::find_if(from.begin(), from.end(), [this](auto& child) { return child.get() == this; });
    if (it == from.end()) return false;
    // Must be read before the move, since it depends on the old parent chain.
    const bool was = ActiveInHierarchy();
    // Ownership is taken out before the slot is erased; erasing a slot that still held the object
    // would delete it.
    std::unique_ptr<SceneObject> self = std::move(*it);
    from.erase(it);
    auto& to = parent ? parent->m_Children : m_Scene->m_Roots;
    to.push_back(std::move(self));
    m_Parent = parent;
    if (Runtime* runtime = m_Scene->m_Runtime) runtime->ActivationChanged(this, was);
    return true;
}

// Relative to this object, whose own name is not part of the path.
SceneObject* SceneObject::Find(std::string_view path) const {
    if (path.empty()) return nullptr;
    SceneObject* self = const_cast<SceneObject*>(this);
    return FindPath(path, [self](std::string_view name) -> SceneObject* {
        for (auto& child : self->m_Children) {
            if (child->m_Name == name) return child.get();
        }
        return nullptr;
    });
}

// Built from the object upwards: "Bar" becomes "Canvas/Bar". Scene::Find leads back to the same
// object only if no earlier sibling along the way shares a name and no name contains '/'.
std::string SceneObject::Path() const {
    std::string path = m_Name;
    for (const SceneObject* up = m_Parent; up; up = up->m_Parent) path = up->m_Name + "/" + path;
    return path;
}

// Takes ownership even when it returns null, so a component offered to an object being destroyed
// is deleted. The owner and the list are set before the runtime is told, so it finds the component
// already attached.
Component* SceneObject::AddComponent(std::unique_ptr<Component> component) {
    if (!component || m_Destroying) return nullptr;
    Component* raw = component.get();
    raw->m_Owner = this;
    m_Components.push_back(std::move(component));
    Runtime* runtime = m_Scene ? m_Scene->m_Runtime : nullptr;
    if (runtime) {
        runtime->RegisterComponent(raw);
        runtime->WakeObject(this);
    }
    return raw;
}

Component* SceneObject::AddComponent(std::string_view typeName) {
    const ComponentTypeInfo* info = ComponentRegistry::Find(typeName);
    if (!info) {
        Debug::LogError("Unknown component type '" + std::string(typeName) + "'.");
        return nullptr;
    }
    return AddComponent(info->Create());
}

// Reaches every component, disabled ones included, without stopping at the first that accepts. The
// list is copied because a handler may add components, which could move the vector's storage;
// those added meanwhile miss this message.
bool SceneObject::SendMessage(const std::string& method, const std::string& text) {
    bool received = false;
    std::vector<Component*> targets;
    for (auto& component : m_Components) targets.push_back(component.get());
    for (Component* component : targets) {
        if (!component->m_Destroying && component->ReceiveMessage(method, text)) received = true;
    }
    return received;
}

SceneObject* SceneObject::FindByName(std::string_view name) {
    Runtime* runtime = Runtime::Current();
    if (!runtime) return nullptr;
    for (Scene* scene : runtime->LoadedScenes()) {
        for (size_t i = 0; i < scene->RootCount(); ++i) {
            if (auto* found = FindByNameBelow(scene->Root(i), name)) return found;
        }
    }
    return nullptr;
}

void SceneObject::Destroy(SceneObject* object) {
    if (!object) return;
    Runtime* runtime = object->m_Scene ? object->m_Scene->m_Runtime : nullptr;
    if (runtime) {
        runtime->Destroy(object);
        return;
    }
    // Not loaded: nothing woke, so it simply goes.
    auto& from = object->m_Parent ? object->m_Parent->m_Children : object->m_Scene->m_Roots;
    // Erasing the owning pointer deletes the object with its whole branch, so the caller's pointer
    // is dangling afterwards.
    std::erase_if(from, [object](auto& child) { return child.get() == object; });
}

// A component not attached to an object is ignored. In a loaded scene the runtime handles the
// removal; otherwise the component is deleted here.
void SceneObject::Destroy(Component* component) {
    if (!component || !component->m_Owner) return;
    SceneObject* owner = component->m_Owner;
    Runtime* runtime = owner->m_Scene ? owner->m_Scene->m_Runtime : nullptr;
    if (runtime) {
        runtime->Destroy(component);
        return;
    }
    std::erase_if(owner->m_Components, [component](auto& c) { return c.get() == component; });
}

Scene::Scene(std::string name) : m_Name(std::move(name)) {}

Scene::~Scene() = default;

// Null parent makes a root. A parent from another scene is refused, so an object and its parent
// share one scene. The new object is added as the last sibling.
SceneObject* Scene::CreateObject(std::string name, SceneObject* parent) {
    if (parent && parent->m_Scene != this) return nullptr;
    auto object = std::unique_ptr<SceneObject>(new SceneObject(std::move(name), this));
    SceneObject* raw = object.get();
    raw->m_Parent = parent;
    (parent ? parent->m_Children : m_Roots).push_back(std::move(object));
    return raw;
}

SceneObject* Scene::Root(size_t index) const {
    return index < m_Roots.size() ? m_Roots[index].get() : nullptr;
}

// Starts at the roots, so the first name in the path is a root's name. An empty path gives null.
SceneObject* Scene::Find(std::string_view path) const {
    if (path.empty()) return nullptr;
    return FindPath(path, [this](std::string_view name) -> SceneObject* {
        for (auto& root : m_Roots) {
            if (root->m_Name == name) return root.get();
        }
        return nullptr;
    });
}

}  // namespace Engine

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/Ref.h"

namespace Engine {

class Component;
class Scene;
class Runtime;

// A node of a scene: name, active flag, parent and children, local scale and
// components. Objects are owned by their parent (roots by their scene) and
// destroyed through Destroy, which the runtime carries out at the end of the
// current frame phase (at once outside a frame).
class SceneObject {
public:
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;
    ~SceneObject();

    const std::string& Name() const { return m_Name; }
    void SetName(std::string name) { m_Name = std::move(name); }

    bool ActiveSelf() const { return m_Active; }
    // Active itself and every parent active.
    bool ActiveInHierarchy() const;
    void SetActive(bool active);

    Vector3 LocalScale() const { return m_LocalScale; }
    void SetLocalScale(Vector3 scale) { m_LocalScale = scale; }

    // Unique among the live objects of the process.
    int32_t GetHashCode() const { return m_HashCode; }

    Scene* GetScene() const { return m_Scene; }
    SceneObject* Parent() const { return m_Parent; }
    size_t ChildCount() const { return m_Children.size(); }
    SceneObject* Child(size_t index) const;
    // Moves the object under `parent` (null: a root of its scene), keeping
    // its scene. Moving it below itself is refused (false).
    bool SetParent(SceneObject* parent);
    // Child by relative path of names ("Bg/Txt"); null when a step is missing.
    SceneObject* Find(std::string_view path) const;
    // "Root/Child/Name".
    std::string Path() const;

    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        return static_cast<T*>(AddComponent(std::make_unique<T>(std::forward<Args>(args)...)));
    }
    Component* AddComponent(std::unique_ptr<Component> component);
    // By registered type name; null (and an error log) for an unknown name.
    Component* AddComponent(std::string_view typeName);

    template <class T>
    T* GetComponent() const {
        for (auto& component : m_Components) {
            if (auto* typed = dynamic_cast<T*>(component.get())) return typed;
        }
        return nullptr;
    }
    template <class T>
    T* GetComponentInChildren() const {
        if (auto* own = GetComponent<T>()) return own;
        for (auto& child : m_Children) {
            if (auto* found = child->GetComponentInChildren<T>()) return found;
        }
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& Components() const { return m_Components; }

    // Calls the message handler `method` of every component of this object
    // that registered one; false when none did.
    bool SendMessage(const std::string& method, const std::string& text);

    // The first active object of that name in the loaded scenes.
    static SceneObject* FindByName(std::string_view name);
    static void Destroy(SceneObject* object);
    static void Destroy(Component* component);

    bool IsBeingDestroyed() const { return m_Destroying; }

private:
    friend class Scene;
    friend class Runtime;
    friend class Component;
    template <class>
    friend class Ref;
    SceneObject(std::string name, Scene* scene);

    std::string m_Name;
    Scene* m_Scene;
    SceneObject* m_Parent = nullptr;
    std::vector<std::unique_ptr<SceneObject>> m_Children;
    std::vector<std::unique_ptr<Component>> m_Components;
    Vector3 m_LocalScale = Vector3::One();
    int32_t m_HashCode;
    bool m_Active = true;
    bool m_Destroying = false;
    // Last, so it goes first: references read empty while the rest is torn down.
    std::shared_ptr<const Detail::Lifetime> m_Lifetime = std::make_shared<const Detail::Lifetime>();
};

enum class LoadSceneMode { Single, Additive };

// A named set of root objects. Build one in code (Scene, CreateObject,
// AddComponent, set fields) or from a description (SceneDescription.h), then
// hand it to Runtime::LoadScene, which wakes its components.
class Scene {
public:
    explicit Scene(std::string name);
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ~Scene();

    const std::string& Name() const { return m_Name; }
    bool IsLoaded() const { return m_Runtime != nullptr && !m_Unloading; }
    SceneObject* CreateObject(std::string name, SceneObject* parent = nullptr);
    size_t RootCount() const { return m_Roots.size(); }
    SceneObject* Root(size_t index) const;
    // Object by path from the roots ("Canvas/Loading/Bar").
    SceneObject* Find(std::string_view path) const;

private:
    friend class SceneObject;
    friend class Runtime;
    friend class Component;
    std::string m_Name;
    std::vector<std::unique_ptr<SceneObject>> m_Roots;
    Runtime* m_Runtime = nullptr;
    bool m_Unloading = false;
};

}  // namespace Engine

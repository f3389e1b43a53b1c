#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <type_traits>

namespace Engine {

class SceneObject;
class Component;

namespace Detail {
// Held by every scene object and component while it exists; references keep
// a weak hold on it, so they see the destruction.
struct Lifetime {};
}  // namespace Detail

// Using an empty reference: its target was destroyed or never set.
class EmptyReferenceError : public std::logic_error {
public:
    EmptyReferenceError() : std::logic_error("The referenced object has been destroyed or was never set.") {}
};

// A reference to a scene object or a component (the fields a scene file
// sets) that reads as empty once its target is destroyed, so code that keeps
// one never reaches freed memory. `->` and `*` on an empty reference throw
// EmptyReferenceError; test it first (it converts to the pointer, null when
// empty, so `if (ref)`, comparisons and pointer parameters work as before).
template <class T>
class Ref {
public:
    using element_type = T;

    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    Ref(T* target) : m_Target(target) {
        static_assert(std::is_same_v<std::remove_cv_t<T>, SceneObject> || std::is_base_of_v<Component, T>,
                      "references point to scene objects or components");
        if (target) m_Alive = target->m_Lifetime;
    }
    template <class U>
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : Ref(other.get()) {}

    T* get() const noexcept { return m_Alive.expired() ? nullptr : m_Target; }
    operator T*() const noexcept { return get(); }
    T* operator->() const { return Checked(); }
    T& operator*() const { return *Checked(); }
    void reset() noexcept { *this = Ref(); }

private:
    T* Checked() const {
        T* target = get();
        if (!target) throw EmptyReferenceError();
        return target;
    }

    T* m_Target = nullptr;
    std::weak_ptr<const Detail::Lifetime> m_Alive;
};

template <class T>
inline constexpr bool IsRef = false;
template <class T>
inline constexpr bool IsRef<Ref<T>> = true;

}  // namespace Engine

#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "framework/core/Type.h"

namespace Korvane {

class ReferencePool;
// One pool: its queue of objects waiting for reuse and its counters (defined
// in ReferencePool.cpp; read through ReferencePoolInfo).
class ReferenceCollection;

// A poolable object: Clear() resets it to its freshly constructed state. A
// poolable class is concrete, has a parameterless constructor, declares
// KORVANE_CLASS and lists IReference (directly or through a base) in its
// KORVANE_DEFINE_CLASS.
class IReference : public virtual Object {
    KORVANE_INTERFACE(IReference)
public:
    virtual void Clear() = 0;

private:
    friend class ReferencePool;
    // The pool that made or last queued the object (pools live as long as
    // the process), so that Release needs no lookup.
    ReferenceCollection* m_Pool = nullptr;
    // Set while the object waits in its pool's queue; guarded by that pool's
    // lock. Lets Release refuse a second queueing in constant time.
    bool m_Queued = false;
    // Made by the pool in cache lines of its own (see ReferencePool::Construct)
    // rather than by plain new, which decides how it is freed.
    bool m_OwnLines = false;
};

// The counters of one pool at the moment they were read.
class ReferencePoolInfo {
public:
    ReferencePoolInfo(const ::Korvane::Type& type, int32_t unusedReferenceCount, int32_t usingReferenceCount,
                      int32_t acquireReferenceCount, int32_t releaseReferenceCount, int32_t addReferenceCount,
                      int32_t removeReferenceCount) noexcept
        : m_Type(&type),
          m_UnusedReferenceCount(unusedReferenceCount),
          m_UsingReferenceCount(usingReferenceCount),
          m_AcquireReferenceCount(acquireReferenceCount),
          m_ReleaseReferenceCount(releaseReferenceCount),
          m_AddReferenceCount(addReferenceCount),
          m_RemoveReferenceCount(removeReferenceCount) {}

    const ::Korvane::Type& Type() const noexcept { return *m_Type; }
    int32_t UnusedReferenceCount() const noexcept { return m_UnusedReferenceCount; }
    int32_t UsingReferenceCount() const noexcept { return m_UsingReferenceCount; }
    int32_t AcquireReferenceCount() const noexcept { return m_AcquireReferenceCount; }
    int32_t ReleaseReferenceCount() const noexcept { return m_ReleaseReferenceCount; }
    int32_t AddReferenceCount() const noexcept { return m_AddReferenceCount; }
    int32_t RemoveReferenceCount() const noexcept { return m_RemoveReferenceCount; }

private:
    const ::Korvane::Type* m_Type;
    int32_t m_UnusedReferenceCount;
    int32_t m_UsingReferenceCount;
    int32_t m_AcquireReferenceCount;
    int32_t m_ReleaseReferenceCount;
    int32_t m_AddReferenceCount;
    int32_t m_RemoveReferenceCount;
};

// Process-wide pools of reusable objects, one per concrete class. Safe on
// any thread: a table lock guards the table of pools and each pool has its
// own lock; the table lock is always taken first.
//
// Ownership: Acquire hands out an owning raw pointer. The taker gives it
// back with Release (never delete it); from then on the pool owns it and the
// taker must not touch it. A queued object that the pool drops (Remove,
// RemoveAll, ClearAll) is deleted by the pool without being cleared. Pooled<T>
// is the scoped form: it releases its object when it goes out of scope, also
// when an exception passes.
class ReferencePool {
public:
    struct Releaser {
        void operator()(IReference* reference) const noexcept;
    };
    template <class T>
    using Pooled = std::unique_ptr<T, Releaser>;

    ReferencePool() = delete;

    // Strict mode tests the class of every class-value request and of every
    // released object, and refuses to queue an object twice with
    // "The reference has been released."; without it a repeat release is
    // ignored. Meant to be set at start, before any pooling.
    static bool EnableStrictCheck() noexcept;
    static void EnableStrictCheck(bool value) noexcept;

    // Number of pools in the table.
    static int32_t Count() noexcept;
    // One record per pool, in the order the pools were created.
    static std::vector<ReferencePoolInfo> GetAllReferencePoolInfos();
    // Drops every queued object and forgets every pool; objects still held
    // by takers go into a new pool of their class when released.
    static void ClearAll();

    template <class T>
    [[nodiscard]] static T* Acquire() {
        CheckPoolable<T>();
        return Downcast<T>(AcquireFrom(PoolOf<T>(), &Construct<T>));
    }
    template <class T>
    [[nodiscard]] static Pooled<T> AcquireScoped() {
        return Pooled<T>(Acquire<T>());
    }
    // The class-value form; `type` may be missing (nullptr).
    [[nodiscard]] static IReference* Acquire(const ::Korvane::Type* type);

    // Clears the object and queues it in the pool of its concrete class.
    static void Release(IReference* reference);

    template <class T>
    static void Add(int32_t count) {
        CheckPoolable<T>();
        CheckCount(count);
        AddTo(PoolOf<T>(), &Construct<T>, count);
    }
    static void Add(const ::Korvane::Type* type, int32_t count);

    template <class T>
    static void Remove(int32_t count) {
        CheckPoolable<T>();
        CheckCount(count);
        RemoveFrom(PoolOf<T>(), count);
    }
    static void Remove(const ::Korvane::Type* type, int32_t count);

    template <class T>
    static void RemoveAll() {
        CheckPoolable<T>();
        RemoveFrom(PoolOf<T>(), INT32_MAX);
    }
    static void RemoveAll(const ::Korvane::Type* type);

private:
    using Constructor = IReference* (*)(const ::Korvane::Type&);

    template <class T>
    static constexpr void CheckPoolable() {
        static_assert(std::is_base_of_v<IReference, T>, "a poolable class implements IReference");
        static_assert(!std::is_abstract_v<T> && std::is_default_constructible_v<T>,
                      "a poolable class is concrete with a parameterless constructor");
    }
    static constexpr size_t CacheLine = 64;
    // Pooled objects of different classes never share a cache line, so that
    // threads working on different classes do not slow each other down: each
    // object starts a line and fills whole lines.
    template <class T>
    static IReference* Construct(const ::Korvane::Type&) {
        if constexpr (alignof(T) > CacheLine) {
            return new T();  // starts a line of its own already
        } else {
            constexpr size_t size = (sizeof(T) + CacheLine - 1) / CacheLine * CacheLine;
            void* memory = ::operator new (size, std::align_val_t{CacheLine});
            T* object;
            try {
                object = ::new (memory) T();
            } catch (...) {
                ::operator delete (memory, std::align_val_t{CacheLine});
                throw;
            }
            IReference* reference = object;
            reference->m_OwnLines = true;
            return reference;
        }
    }
    template <class T>
    static T* Downcast(IReference* reference) {
        if constexpr (requires { static_cast<T*>(reference); }) {
            return static_cast<T*>(reference);
        } else {
            return dynamic_cast<T*>(reference);  // IReference is a virtual base of T
        }
    }
    // Pools live as long as the process (ClearAll only takes them out of the
    // table), so the pool of a class can be remembered once per class.
    template <class T>
    static ReferenceCollection& PoolOf() {
        static ReferenceCollection& pool = FindPool(&T::StaticType());
        return pool;
    }

    // "Count is invalid." for a negative count, before any pool is touched.
    static void CheckCount(int32_t count);
    static ReferenceCollection& FindPool(const ::Korvane::Type* type);
    // Deletes objects the way they were made.
    static void Destroy(IReference* reference) noexcept;
    static void DeleteAll(const std::vector<IReference*>& dropped) noexcept;
    static IReference* AcquireFrom(ReferenceCollection& pool, Constructor construct);
    static void AddTo(ReferenceCollection& pool, Constructor construct, int32_t count);
    static void RemoveFrom(ReferenceCollection& pool, int32_t count);
    // Release up to the queueing: throws only before the object is queued;
    // answers false for an object that was already queued.
    static bool ReleaseOnce(IReference* reference, bool strict);
};

}  // namespace Korvane

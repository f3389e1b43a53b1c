#include "framework/core/ReferencePool.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <mutex>
#include <thread>
#include <typeinfo>
#include <unordered_map>

#include "framework/core/KorvaneException.h"
#include "framework/core/Utility.h"

namespace Korvane {

KORVANE_DEFINE_INTERFACE(IReference, "Korvane.IReference")

namespace {

// A pool's lock is held for a handful of instructions (a queue step and the
// counters), never across a constructor or Clear(), so spinning is cheaper
// than parking; a waiter yields once the holder is clearly descheduled.
class SpinLock {
public:
    void lock() noexcept {
        if (!m_Locked.exchange(true, std::memory_order_acquire)) return;
        LockContended();
    }
    void unlock() noexcept { m_Locked.store(false, std::memory_order_release); }

private:
    // Waiters back off exponentially so that a release does not set every
    // waiter on the line at once.
    void LockContended() noexcept {
        for (unsigned backoff = 1;; backoff = backoff < 1024 ? backoff * 2 : backoff) {
            if (backoff >= 1024) {
                std::this_thread::yield();
            } else {
                for (unsigned i = 0; i < backoff; ++i) Pause();
            }
            if (!m_Locked.load(std::memory_order_relaxed) &&
                !m_Locked.exchange(true, std::memory_order_acquire)) {
                return;
            }
        }
    }
    static void Pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    std::atomic<bool> m_Locked{false};
};

// First-in, first-out ring of queued objects. Its slots fill whole cache
// lines of their own, like the pool that holds it.
class ReferenceQueue {
public:
    ReferenceQueue() = default;
    ReferenceQueue(const ReferenceQueue&) = delete;
    ReferenceQueue& operator=(const ReferenceQueue&) = delete;
    ~ReferenceQueue() { Free(m_Slots); }

    bool Empty() const noexcept { return m_Size == 0; }
    size_t Size() const noexcept { return m_Size; }
    // Room for `extra` more objects, so that the pushes after it cannot fail.
    void Reserve(size_t extra) {
        while (m_Capacity - m_Size < extra) Grow();
    }
    void PushBack(IReference* reference) {
        if (m_Size == m_Capacity) Grow();
        m_Slots[(m_Head + m_Size) & (m_Capacity - 1)] = reference;
        ++m_Size;
    }
    IReference* PopFront() noexcept {
        assert(m_Size > 0 && "popping an empty pool queue");
        IReference* reference = m_Slots[m_Head];
        m_Head = (m_Head + 1) & (m_Capacity - 1);
        --m_Size;
        return reference;
    }

private:
    static constexpr std::align_val_t Line{64};

    static void Free(IReference** slots) noexcept {
        if (slots) ::operator delete(slots, Line);
    }
    // Capacities are powers of two from 8, so the slots fill whole lines.
    void Grow() {
        const size_t capacity = m_Capacity == 0 ? 8 : m_Capacity * 2;
        // NOLINTNEXTLINE(bugprone-sizeof-expression): an array of pointers, sized as one
        auto** slots = static_cast<IReference**>(::operator new(capacity * sizeof(IReference*), Line));
        for (size_t i = 0; i < m_Size; ++i) slots[i] = m_Slots[(m_Head + i) & (m_Capacity - 1)];
        Free(m_Slots);
        m_Slots = slots;
        m_Capacity = capacity;
        m_Head = 0;
    }

    IReference** m_Slots = nullptr;
    size_t m_Capacity = 0;
    size_t m_Head = 0;
    size_t m_Size = 0;
};

// Counters are 32-bit like the records that report them and wrap around
// instead of overflowing.
void Bump(int32_t& counter, int32_t by) noexcept {
    counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(by));
}

}  // namespace

void ReferencePool::Destroy(IReference* reference) noexcept {
    if (!reference->m_OwnLines) {
        delete reference;
        return;
    }
    void* whole = dynamic_cast<void*>(reference);
    reference->~IReference();  // virtual: destroys the whole object
    ::operator delete (whole, std::align_val_t{CacheLine});
}

void ReferencePool::DeleteAll(const std::vector<IReference*>& dropped) noexcept {
    for (IReference* reference : dropped) Destroy(reference);
}

// Aligned to a cache line, so that threads on different classes never share one.
class alignas(64) ReferenceCollection {
public:
    explicit ReferenceCollection(const Type& type) noexcept : m_ReferenceType(type) {}

    SpinLock m_Lock;
    ReferenceQueue m_References;
    const Type& m_ReferenceType;
    int32_t m_UsingReferenceCount = 0;
    int32_t m_AcquireReferenceCount = 0;
    int32_t m_ReleaseReferenceCount = 0;
    int32_t m_AddReferenceCount = 0;
    int32_t m_RemoveReferenceCount = 0;
    // Whether the pool stands in the table; written holding both the table
    // lock and this pool's lock.
    bool m_InTable = false;

    ReferencePoolInfo Info() const noexcept {
        return ReferencePoolInfo(m_ReferenceType, static_cast<int32_t>(m_References.Size()),
                                 m_UsingReferenceCount, m_AcquireReferenceCount, m_ReleaseReferenceCount,
                                 m_AddReferenceCount, m_RemoveReferenceCount);
    }

    // Takes this pool's lock for a pool that stands in the table, putting it
    // back into the table first if ClearAll took it out (table lock first).
    std::unique_lock<SpinLock> Lock() {
        std::unique_lock<SpinLock> own(m_Lock);
        if (!m_InTable) [[unlikely]]
            ReturnToTable(own);
        return own;
    }

private:
    void ReturnToTable(std::unique_lock<SpinLock>& own);
};

namespace {

// One pool object per class for the life of the process: the table holds
// the pools in use, in creation order; ClearAll empties it and resets the
// pools, so that a cached pool reference never dangles.
struct PoolState {
    std::mutex tableLock;
    std::unordered_map<const Type*, ReferenceCollection*> pools;  // never freed
    std::vector<ReferenceCollection*> table;                      // s_ReferenceCollections
    std::atomic<int32_t> count{0};
};

std::atomic<bool> s_EnableStrictCheck{false};

PoolState& State() {
    static PoolState* state = new PoolState;  // outlives every thread and static that pools
    return *state;
}

// Pools found by class, per thread, so that Release and the class-value forms
// skip the table lock once a thread has met a class.
struct CachedPool {
    const Type* type = nullptr;
    ReferenceCollection* pool = nullptr;
};
thread_local CachedPool t_PoolCache[16];

CachedPool& CacheSlot(const Type* type) noexcept {
    return t_PoolCache[(reinterpret_cast<uintptr_t>(type) >> 4) & 15];
}

void ClassTest(const Type* type) {
    if (!type) throw KorvaneException("Reference type is invalid.");
    if (!type->IsClass() || type->IsAbstract()) {
        throw KorvaneException("Reference type is not a non-abstract class type.");
    }
    if (!type->IsSubclassOfOrSame(IReference::StaticType())) {
        throw KorvaneException(Utility::Text::Format("Reference type '{0}' is invalid.", type->FullName()));
    }
}

IReference* ConstructFromType(const Type& type) {
    std::unique_ptr<Object> object = type.CreateInstance();
    auto* reference = dynamic_cast<IReference*>(object.get());
    if (!reference) throw std::bad_cast();
    static_cast<void>(object.release());
    return reference;
}

}  // namespace

void ReferenceCollection::ReturnToTable(std::unique_lock<SpinLock>& own) {
    while (!m_InTable) {
        own.unlock();
        {
            PoolState& state = State();
            std::lock_guard<std::mutex> table(state.tableLock);
            std::lock_guard<SpinLock> relock(m_Lock);
            if (!m_InTable) {
                m_InTable = true;
                state.table.push_back(this);
                state.count.store(static_cast<int32_t>(state.table.size()), std::memory_order_relaxed);
            }
        }
        own.lock();
    }
}

void ReferencePool::Releaser::operator()(IReference* reference) const noexcept {
    try {
        ReleaseOnce(reference, EnableStrictCheck());  // a repeat release leaves the queue as it is
    } catch (...) {
        // It could not be queued (its Clear() failed, or strict mode refused
        // its class): nobody else owns it.
        Destroy(reference);
    }
}

bool ReferencePool::EnableStrictCheck() noexcept {
    return s_EnableStrictCheck.load(std::memory_order_relaxed);
}
void ReferencePool::EnableStrictCheck(bool value) noexcept {
    s_EnableStrictCheck.store(value, std::memory_order_relaxed);
}

int32_t ReferencePool::Count() noexcept {
    return State().count.load(std::memory_order_relaxed);
}

std::vector<ReferencePoolInfo> ReferencePool::GetAllReferencePoolInfos() {
    PoolState& state = State();
    std::lock_guard<std::mutex> table(state.tableLock);
    std::vector<ReferencePoolInfo> infos;
    infos.reserve(state.table.size());
    for (ReferenceCollection* pool : state.table) {
        std::lock_guard<SpinLock> own(pool->m_Lock);
        infos.push_back(pool->Info());
    }
    return infos;
}

void ReferencePool::ClearAll() {
    std::vector<IReference*> dropped;
    {
        PoolState& state = State();
        std::lock_guard<std::mutex> table(state.tableLock);
        for (ReferenceCollection* entry : state.table) {
            ReferenceCollection& pool = *entry;
            std::lock_guard<SpinLock> own(pool.m_Lock);
            while (!pool.m_References.Empty()) dropped.push_back(pool.m_References.PopFront());
            pool.m_UsingReferenceCount = pool.m_AcquireReferenceCount = pool.m_ReleaseReferenceCount = 0;
            pool.m_AddReferenceCount = pool.m_RemoveReferenceCount = 0;
            pool.m_InTable = false;
        }
        state.table.clear();
        state.count.store(0, std::memory_order_relaxed);
    }
    // Destructors run outside every lock: they may pool objects themselves.
    DeleteAll(dropped);
}

void ReferencePool::CheckCount(int32_t count) {
    if (count < 0) throw KorvaneException("Count is invalid.");
}

ReferenceCollection& ReferencePool::FindPool(const Type* type) {
    if (!type) throw KorvaneException("ReferenceType is invalid.");
    CachedPool& slot = CacheSlot(type);
    if (slot.type == type) return *slot.pool;
    PoolState& state = State();
    ReferenceCollection* pool;
    {
        std::lock_guard<std::mutex> table(state.tableLock);
        ReferenceCollection*& entry = state.pools[type];
        if (!entry) entry = new ReferenceCollection(*type);
        pool = entry;
    }
    slot = {type, pool};
    return *pool;
}

IReference* ReferencePool::AcquireFrom(ReferenceCollection& pool, Constructor construct) {
    {
        auto own = pool.Lock();
        if (!pool.m_References.Empty()) {
            IReference* reference = pool.m_References.PopFront();
            reference->m_Queued = false;
            Bump(pool.m_UsingReferenceCount, 1);
            Bump(pool.m_AcquireReferenceCount, 1);
            return reference;
        }
    }
    // Constructed outside the lock; a constructor that throws leaves the
    // counters as they were.
    IReference* reference = construct(pool.m_ReferenceType);
    reference->m_Pool = &pool;
    auto own = pool.Lock();
    Bump(pool.m_UsingReferenceCount, 1);
    Bump(pool.m_AcquireReferenceCount, 1);
    Bump(pool.m_AddReferenceCount, 1);
    return reference;
}

IReference* ReferencePool::Acquire(const Type* type) {
    if (EnableStrictCheck()) ClassTest(type);
    return AcquireFrom(FindPool(type), &ConstructFromType);
}

bool ReferencePool::ReleaseOnce(IReference* reference, bool strict) {
    if (!reference) throw KorvaneException("Reference is invalid.");
    if (strict) ClassTest(&reference->GetType());
    if (!reference->m_Pool) reference->m_Pool = &FindPool(&reference->GetType());
    ReferenceCollection& pool = *reference->m_Pool;
    reference->Clear();
    auto own = pool.Lock();
    if (reference->m_Queued) return false;
    reference->m_Queued = true;
    pool.m_References.PushBack(reference);
    Bump(pool.m_ReleaseReferenceCount, 1);
    Bump(pool.m_UsingReferenceCount, -1);
    return true;
}

void ReferencePool::Release(IReference* reference) {
    const bool strict = EnableStrictCheck();
    if (!ReleaseOnce(reference, strict) && strict) throw KorvaneException("The reference has been released.");
}

void ReferencePool::AddTo(ReferenceCollection& pool, Constructor construct, int32_t count) {
    // Everything is constructed before the pool changes, so a constructor
    // that throws leaves the pool and its counters as they were.
    std::vector<IReference*> made;
    made.reserve(static_cast<size_t>(count));
    try {
        for (int32_t i = 0; i < count; ++i) {
            made.push_back(construct(pool.m_ReferenceType));
            made.back()->m_Pool = &pool;
        }
    } catch (...) {
        DeleteAll(made);
        static_cast<void>(pool.Lock());  // the pool was looked up, so it stands in the table
        throw;
    }
    try {
        auto own = pool.Lock();
        pool.m_References.Reserve(made.size());
        for (IReference* reference : made) {
            pool.m_References.PushBack(reference);
            reference->m_Queued = true;
        }
        Bump(pool.m_AddReferenceCount, count);
    } catch (...) {
        DeleteAll(made);  // the queue could not grow; nothing was queued
        throw;
    }
}

void ReferencePool::Add(const Type* type, int32_t count) {
    if (EnableStrictCheck()) ClassTest(type);
    CheckCount(count);
    AddTo(FindPool(type), &ConstructFromType, count);
}

void ReferencePool::RemoveFrom(ReferenceCollection& pool, int32_t count) {
    std::vector<IReference*> dropped;
    {
        auto own = pool.Lock();
        const size_t k = std::min(static_cast<size_t>(count), pool.m_References.Size());
        dropped.reserve(k);
        for (size_t i = 0; i < k; ++i) dropped.push_back(pool.m_References.PopFront());
        Bump(pool.m_RemoveReferenceCount, static_cast<int32_t>(k));
    }
    DeleteAll(dropped);
}

void ReferencePool::Remove(const Type* type, int32_t count) {
    if (EnableStrictCheck()) ClassTest(type);
    CheckCount(count);
    RemoveFrom(FindPool(type), count);
}

void ReferencePool::RemoveAll(const Type* type) {
    if (EnableStrictCheck()) ClassTest(type);
    RemoveFrom(FindPool(type), INT32_MAX);
}

}  // namespace Korvane

/*
 * Runs six threads against one shared class and one class per thread, while a reader checks the
 * counters of pool snapshots. Each object has a holder slot that a thread claims after acquiring;
 * the Clear on release empties it, so an object given to two threads at once shows up as a fault.
 * The threads just add to atomic fault counters, and the expectations on them run after the joins.
 * A last phase calls ClearAll while a worker is busy.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/core/ReferencePool.h"
#include "tests/framework/core/PoolFixtures.h"

using Korvane::ReferencePool;
using Korvane::TypeOf;

namespace {

// A class per thread, so that threads also work on pools of their own.
template <int N>
class Own : public Korvane::IReference {
    KORVANE_CLASS_INLINE(Own, "Korvane.PoolSample.Own" + std::to_string(N), Korvane::IReference)
public:
    // Marks the object as free again, so a claim by the next taker can succeed.
    void Clear() override { holder.store(-1, std::memory_order_relaxed); }
    std::atomic<int> holder{-1};
};

class Shared : public Korvane::IReference {
    KORVANE_CLASS_INLINE(Shared, "Korvane.PoolSample.Shared", Korvane::IReference)
public:
    void Clear() override { holder.store(-1, std::memory_order_relaxed); }
    std::atomic<int> holder{-1};
};

// Claims the object for thread `id`; a second holder is a pool fault.
template <class T>
bool Claim(T* object, int id) {
    // A failed exchange writes the current holder into this variable, so it must be a fresh local
    // for each claim. Thread ids run from 0 to 5 and never equal the free mark -1.
    int none = -1;
    return object->holder.compare_exchange_strong(none, id);
}

template <int N>
void Work(int rounds, std::atomic<int>& faults) {
    for (int i = 0; i < rounds; ++i) {
        // A thread holds three shared objects at a time, which bounds the shared pool at 6 x 3 =
        // 18 objects.
        Shared* shared[3];
        for (auto*& s : shared) {
            s = ReferencePool::Acquire<Shared>();
            if (!Claim(s, N)) ++faults;
        }
        // Uses the class-value form so that both ways of acquiring run concurrently.
        Own<N>* own = static_cast<Own<N>*>(ReferencePool::Acquire(&TypeOf<Own<N>>()));
        if (!Claim(own, N)) ++faults;
        ReferencePool::Release(own);
        for (auto* s : shared) ReferencePool::Release(s);
        // Runs at rounds 0, 64, 128 and so on, 47 times in 3000 rounds. Adding and removing the
        // same number keeps the pool from growing.
        if (i % 64 == 0) {
            ReferencePool::Add<Own<N>>(1);
            ReferencePool::Remove<Own<N>>(1);
        }
    }
}

}  // namespace

TEST(ReferencePoolThreads, CountersAndQueuesStayConsistentUnderConcurrentUse) {
    ReferencePool::ClearAll();
    ReferencePool::EnableStrictCheck(false);
    constexpr int kRounds = 3000;
    std::atomic<int> faults{0};
    std::atomic<bool> done{false};
    std::atomic<int> badInfos{0};

    // Every object the pool made and did not drop is either queued or held.
    std::thread reader([&] {
        // A snapshot must be consistent in itself even in the middle of the work: with 18 added,
        // none removed and 7 in use, 11 have to be queued.
        while (!done.load()) {
            for (const auto& info : ReferencePool::GetAllReferencePoolInfos()) {
                if (info.AddReferenceCount() - info.RemoveReferenceCount() !=
                    info.UnusedReferenceCount() + info.UsingReferenceCount()) {
                    ++badInfos;
                }
                if (info.AcquireReferenceCount() - info.ReleaseReferenceCount() !=
                    info.UsingReferenceCount()) {
                    ++badInfos;
                }
            }
            std::this_thread::yield();
        }
    });
    {
        std::vector<std::thread> threads;
        threads.emplace_back(Work<0>, kRounds, std::ref(faults));
        threads.emplace_back(Work<1>, kRounds, std::ref(faults));
        threads.emplace_back(Work<2>, kRounds, std::ref(faults));
        threads.emplace_back(Work<3>, kRounds, std::ref(faults));
        threads.emplace_back(Work<4>, kRounds, std::ref(faults));
        threads.emplace_back(Work<5>, kRounds, std::ref(faults));
        for (auto& t : threads) t.join();
    }
    // Set after the workers are joined, so the reader keeps checking until the last of them ends.
    done = true;
    reader.join();

    EXPECT_EQ(0, faults.load());
    EXPECT_EQ(0, badInfos.load());
    // One pool for Shared and one for each of the six Own classes.
    EXPECT_EQ(7, ReferencePool::Count());
    for (const auto& info : ReferencePool::GetAllReferencePoolInfos()) {
        EXPECT_EQ(0, info.UsingReferenceCount()) << info.Type().FullName();
        EXPECT_EQ(info.AddReferenceCount() - info.RemoveReferenceCount(), info.UnusedReferenceCount());
    }
    for (const auto& info : ReferencePool::GetAllReferencePoolInfos()) {
        if (&info.Type() == &TypeOf<Shared>()) {
            EXPECT_LE(info.UnusedReferenceCount(), 18);  // 6 threads x 3
        }
    }

    // ClearAll racing with use loses nothing and double-frees nothing.
    std::atomic<int> racingFaults{0};
    // Objects held across a ClearAll are released into a newer pool, whose use count can then go
    // negative. For that reason this phase checks exclusive holding and not the counters.
    std::thread user([&] { Work<0>(500, racingFaults); });
    for (int i = 0; i < 50; ++i) ReferencePool::ClearAll();
    user.join();
    EXPECT_EQ(0, racingFaults.load());
    ReferencePool::ClearAll();
}

// Reference pool against plain allocation and its lock floor, in wall time
// for a fixed amount of work; text formatting against libfmt; the cost of a
// log call with no helper. The comparisons run their sides in turns and
// print the ratio of every round at the end.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/Paired.h"
#include "framework/core/KorvaneLog.h"
#include "framework/core/ReferencePool.h"
#include "framework/core/Utility.h"

namespace {

// Per thread, so that counting adds no shared atomic to the allocation paths
// that the pool is compared against.
thread_local int64_t t_Allocations = 0;

}  // namespace

// Counts every allocation of the program (malloc and free underneath).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    ++t_Allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace {

using Korvane::ReferencePool;

// A small event argument: what the framework pools at the highest rate.
template <int N>
class Args : public Korvane::IReference {
    KORVANE_CLASS_INLINE(Args, "Korvane.Bench.Args" + std::to_string(N), Korvane::IReference)
public:
    void Clear() override {
        id = 0;
        duration = 0;
        userData = nullptr;
    }
    int id = 0;
    float duration = 0;
    void* userData = nullptr;
};

template <int N>
void PoolCycle(int i) {
    auto* args = ReferencePool::Acquire<Args<N>>();
    args->id = i;
    benchmark::DoNotOptimize(args);
    ReferencePool::Release(args);
}

template <int N>
void NewCycle(int i) {
    auto* args = new Args<N>();
    args->id = i;
    benchmark::DoNotOptimize(args);
    args->Clear();
    delete args;
}

using Cycle = void (*)(int);
constexpr Cycle kPoolPerClass[] = {PoolCycle<0>, PoolCycle<1>, PoolCycle<2>, PoolCycle<3>,
                                   PoolCycle<4>, PoolCycle<5>, PoolCycle<6>, PoolCycle<7>};
// Eight more classes whose one pooled object each was made by plain new, one
// after the other, and handed to the pool: objects packed as the allocator
// places them, neighbours sharing cache lines, as the pool's own objects did
// before they got lines of their own.
constexpr Cycle kPackedPerClass[] = {PoolCycle<8>,  PoolCycle<9>,  PoolCycle<10>, PoolCycle<11>,
                                     PoolCycle<12>, PoolCycle<13>, PoolCycle<14>, PoolCycle<15>};
template <int... N>
void SeedPacked(std::integer_sequence<int, N...>) {
    Korvane::IReference* made[] = {new Args<N + 8>()...};
    for (Korvane::IReference* reference : made) ReferencePool::Release(reference);
}

// The uncontended floor of a pool cycle: the pool takes its lock once to
// queue and once to take, the same exchange and release store as here.
std::atomic<bool> g_Lock{false};
void LockCycle(int i) {
    for (int k = 0; k < 2; ++k) {
        while (g_Lock.exchange(true, std::memory_order_acquire)) {
        }
        benchmark::DoNotOptimize(i);
        g_Lock.store(false, std::memory_order_release);
    }
}

constexpr int kCycles = 2'000'000;
constexpr int kThreads = 8;

// `threads` threads of `perThread` cycles each; thread t runs cycleOf(t).
// The threads start in `prepare` and wait at a gate, so that the timed
// part is the wall time from opening the gate to the last thread's end.
class ThreadRun {
public:
    ThreadRun(int threads, int perThread, Cycle (*cycleOf)(int))
        : m_Threads(threads), m_PerThread(perThread), m_CycleOf(cycleOf) {}

    Bench::Side Side() {
        return {[this] { Go(); }, [this] { Start(); }};
    }

private:
    void Start() {
        m_Gate.store(false);
        m_Ready.store(0);
        for (int t = 0; t < m_Threads; ++t) {
            m_Workers.emplace_back([this, t] {
                const Cycle cycle = m_CycleOf(t);
                m_Ready.fetch_add(1);
                while (!m_Gate.load(std::memory_order_acquire)) std::this_thread::yield();
                for (int i = 0; i < m_PerThread; ++i) cycle(i);
            });
        }
        while (m_Ready.load() < m_Threads) std::this_thread::yield();
    }
    void Go() {
        m_Gate.store(true, std::memory_order_release);
        for (std::thread& worker : m_Workers) worker.join();
        m_Workers.clear();
    }

    int m_Threads;
    int m_PerThread;
    Cycle (*m_CycleOf)(int);
    std::vector<std::thread> m_Workers;
    std::atomic<int> m_Ready{0};
    std::atomic<bool> m_Gate{false};
};

Cycle OwnClass(int t) {
    return kPoolPerClass[t % 8];
}
Cycle PackedClass(int t) {
    return kPackedPerClass[t % 8];
}
Cycle SharedClass(int) {
    return PoolCycle<0>;
}
Cycle NewDelete(int) {
    return NewCycle<0>;
}
Cycle Lock(int) {
    return LockCycle;
}

void RegisterPairs() {
    constexpr int rounds = 10;
    // The same work on both sides: 8 x kCycles cycles, by one thread or by
    // eight; the ratio is the speed-up in wall time.
    static ThreadRun oneOwn(1, kThreads * kCycles, OwnClass), eightOwn(kThreads, kCycles, OwnClass);
    static ThreadRun eightShared(kThreads, kCycles, SharedClass);
    SeedPacked(std::make_integer_sequence<int, 8>());
    static ThreadRun eightPacked(kThreads, kCycles, PackedClass);
    static ThreadRun oneNew(1, kThreads * kCycles, NewDelete), eightNew(kThreads, kCycles, NewDelete);
    Bench::RegisterPair("Pair/pool_1_thread/over/pool_8_threads_8_classes", rounds, eightOwn.Side(),
                        oneOwn.Side());
    Bench::RegisterPair("Pair/pool_1_thread/over/pool_8_threads_1_class", rounds, eightShared.Side(),
                        oneOwn.Side());
    Bench::RegisterPair("Pair/pool_8_threads_packed_objects/over/pool_8_threads_own_lines", rounds,
                        eightOwn.Side(), eightPacked.Side());
    Bench::RegisterPair("Pair/new_1_thread/over/new_8_threads", rounds, eightNew.Side(), oneNew.Side());
    // One thread, one class.
    static ThreadRun pool(1, kCycles, OwnClass), plain(1, kCycles, NewDelete), lock(1, kCycles, Lock);
    Bench::RegisterPair("Pair/pool/over/new_clear_delete", rounds, plain.Side(), pool.Side());
    Bench::RegisterPair("Pair/two_lock_cycles/over/new_clear_delete", rounds, plain.Side(), lock.Side());
    Bench::RegisterPair("Pair/pool/over/two_lock_cycles", rounds, lock.Side(), pool.Side());
}

const std::string kName = "ConfigTable";
const std::string kError = "file is missing";

void BM_LogWithoutHelper(benchmark::State& state) {
    Korvane::KorvaneLog::SetLogHelper(nullptr);
    const int64_t before = t_Allocations;
    for (auto _ : state) {
        Korvane::KorvaneLog::Info("Load config '{0}' failure, status {1}, error message '{2}'.", kName, 42,
                                  kError);
        benchmark::ClobberMemory();
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(t_Allocations - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LogWithoutHelper);

}  // namespace

int main(int argc, char** argv) {
    RegisterPairs();
    Bench::RegisterPair(
        "Pair/text_format_3/over/fmt_format_3", 20, {[] {
            for (int i = 0; i < 200'000; ++i) {
                benchmark::DoNotOptimize(fmt::format(
                    "Load config '{0}' failure, status {1}, error message '{2}'.", kName, 42, kError));
            }
        }},
        {[] {
            for (int i = 0; i < 200'000; ++i) {
                benchmark::DoNotOptimize(Korvane::Utility::Text::Format(
                    "Load config '{0}' failure, status {1}, error message '{2}'.", kName, 42, kError));
            }
        }});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    Bench::PrintPairs();
    benchmark::Shutdown();
    return 0;
}

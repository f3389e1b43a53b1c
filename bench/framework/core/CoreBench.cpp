// Reference pool against plain allocation, text formatting against libfmt,
// and the cost of a log call with no helper. Prints the ratios at the end.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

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

void Run(benchmark::State& state, Cycle cycle) {
    int i = 0;
    for (auto _ : state) cycle(++i);
    state.SetItemsProcessed(state.iterations());
}

void BM_PoolOwnClass(benchmark::State& state) {
    Run(state, kPoolPerClass[state.thread_index() % 8]);
}
void BM_PoolSharedClass(benchmark::State& state) {
    Run(state, PoolCycle<0>);
}
void BM_NewClearDelete(benchmark::State& state) {
    Run(state, NewCycle<0>);
}
BENCHMARK(BM_PoolOwnClass)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_PoolSharedClass)->Threads(8)->UseRealTime();
BENCHMARK(BM_NewClearDelete)->Threads(1)->Threads(8)->UseRealTime();

const std::string kName = "ConfigTable";
const std::string kError = "file is missing";

void BM_TextFormat3(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(Korvane::Utility::Text::Format(
            "Load config '{0}' failure, status {1}, error message '{2}'.", kName, 42, kError));
    }
}
void BM_FmtFormat3(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            fmt::format("Load config '{0}' failure, status {1}, error message '{2}'.", kName, 42, kError));
    }
}
BENCHMARK(BM_TextFormat3);
BENCHMARK(BM_FmtFormat3);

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

// Console output plus the ratios between peers of the same run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto items = run.counters.find("items_per_second");
            m_Rate[run.benchmark_name()] =
                items != run.counters.end() ? static_cast<double>(items->second) : 0;
            m_Time[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nRatios (same run):\n");
        Ratio("pool / new+Clear+delete, 1 thread (time)", Time("BM_NewClearDelete/real_time/threads:1"),
              Time("BM_PoolOwnClass/real_time/threads:1"), true);
        Ratio("pool 8 threads on 8 classes / 1 thread (throughput)",
              Rate("BM_PoolOwnClass/real_time/threads:1"), Rate("BM_PoolOwnClass/real_time/threads:8"),
              false);
        Ratio("pool 8 threads on 1 class / 1 thread (throughput)",
              Rate("BM_PoolOwnClass/real_time/threads:1"), Rate("BM_PoolSharedClass/real_time/threads:8"),
              false);
        Ratio("new+Clear+delete 8 threads / 1 thread (throughput)",
              Rate("BM_NewClearDelete/real_time/threads:1"), Rate("BM_NewClearDelete/real_time/threads:8"),
              false);
        Ratio("Text::Format / fmt::format, 3 arguments (time)", Time("BM_FmtFormat3"), Time("BM_TextFormat3"),
              true);
    }

private:
    double Time(const std::string& name) const { return Find(m_Time, name); }
    double Rate(const std::string& name) const { return Find(m_Rate, name); }
    static double Find(const std::map<std::string, double>& map, const std::string& name) {
        auto it = map.find(name);
        return it == map.end() ? 0 : it->second;
    }
    static void Ratio(const char* what, double base, double value, bool time) {
        if (base <= 0 || value <= 0) return;  // filtered out of this run
        std::printf("  %-55s %.2f%s\n", what, value / base, time ? " x the time" : " x the throughput");
    }
    std::map<std::string, double> m_Rate;
    std::map<std::string, double> m_Time;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

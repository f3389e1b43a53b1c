#pragma once

// Paired comparisons: the two sides of a comparison take turns inside one
// benchmark (A then B in even rounds, B then A in odd ones), so that both
// meet the same heap state and the same machine load. Each round's ratio
// B / A is kept; the counters give the lowest, middle and highest ratio, and
// PrintPairs() lists every round's ratio at the end of the program.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Bench {

// One side: `prepare` runs untimed before each timed `run`.
struct Side {
    std::function<void()> run;
    std::function<void()> prepare = nullptr;
};

struct PairResult {
    std::string name;
    std::vector<double> ratios;
};

inline std::vector<PairResult>& PairResults() {
    static std::vector<PairResult> results;
    return results;
}

inline double TimeOnce(const Side& side) {
    if (side.prepare) side.prepare();
    const auto start = std::chrono::steady_clock::now();
    side.run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Register with ->Iterations(rounds)->UseManualTime(): one iteration is one
// round of both sides; the reported time is the pair's. An untimed round
// of both sides comes first.
inline void ComparePaired(benchmark::State& state, std::string name, const Side& a, const Side& b) {
    // One untimed round first: the first touch of the inputs and of the heap
    // belongs to neither side.
    TimeOnce(a);
    TimeOnce(b);
    std::vector<double> ratios;
    size_t round = 0;
    for (auto _ : state) {
        double ta = 0, tb = 0;
        if (round++ % 2 == 0) {
            ta = TimeOnce(a);
            tb = TimeOnce(b);
        } else {
            tb = TimeOnce(b);
            ta = TimeOnce(a);
        }
        if (ta > 0) ratios.push_back(tb / ta);
        state.SetIterationTime(ta + tb);
    }
    if (ratios.empty()) return;
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_med"] = Median(ratios);
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    PairResults().push_back({std::move(name), std::move(ratios)});
}

// Registers a paired comparison of `rounds` rounds; the ratio is B's time
// over A's.
inline void RegisterPair(const std::string& name, int rounds, Side a, Side b) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [name, a, b](benchmark::State& state) { ComparePaired(state, name, a, b); })
        ->Iterations(rounds)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

inline std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Every round's ratio B / A, with the machine's cores and load.
inline void PrintPairs() {
    std::printf("\nPaired rounds, ratio B / A per round (nproc %u, load average %s):\n",
                std::thread::hardware_concurrency(), LoadAverage().c_str());
    for (const PairResult& result : PairResults()) {
        std::printf("  %s\n    median %.3f:", result.name.c_str(), Median(result.ratios));
        for (const double ratio : result.ratios) std::printf(" %.3f", ratio);
        std::printf("\n");
    }
}

}  // namespace Bench

// The package downloader against `curl --parallel --parallel-max 10` on the
// same URLs from one static server on 127.0.0.1 (nginx when installed):
// 1,000 files of 64 KiB and 20 files of 8 MiB. Each round runs both sides,
// in alternating order, and prints their ratio. Our time runs from
// BeginDownload to the finish callback with the frames paced like the
// player's (16 ms), so it includes checking, syncing (or not) and the
// hand-over to the main thread. For the large files it also reports how
// much the resident memory grew at its peak while they downloaded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "bench/platform/packages/BenchSupport.h"
#include "platform/packages/ContentFormat.h"
#include "platform/packages/Signing.h"
#ifdef VELDMARK_BENCH_HAVE_PACKAGES
#include "platform/engine/BuiltinResources.h"
#include "platform/engine/Runtime.h"
#include "platform/packages/AssetPackages.h"
#endif

namespace {

using namespace PackagesBench;
namespace Format = Packages::Format;

// Write fills in the URLs and the byte total together. RunCurlSide uses the URLs, while RunOurSide
// compares the total with what the downloader plans to fetch.
struct Scenario {
    std::string packageName;
    std::vector<std::string> urls;
    int64_t totalBytes = 0;
};

// The content tree (two packages written by the package writer) and the
// server, made once for every benchmark of the run.
class Content {
public:
    // The first call builds both packages and starts the server. The benchmark functions call it
    // before their timing loop, so that work is not part of any round.
    static Content& Get() {
        static Content content;
        return content;
    }
    const Scenario& Small() const { return m_Small; }
    const Scenario& Large() const { return m_Large; }
    const Signing::KeyPair& Keys() const { return m_Keys; }
    const StaticServer& Server() const { return *m_Server; }
    std::string PackageUrl(const std::string& packageName) const {
        return m_Server->Url("/CodeUp/PC/" + packageName);
    }

private:
    Content() : m_Tree("bench-content") {
        // The keys and the server come first because Write needs both: it signs with the secret
        // key and asks the server for each file's URL.
        m_Keys = Signing::GenerateKeyPair();
        m_Server = std::make_unique<StaticServer>(m_Tree.Path());
        m_Small = Write("BenchSmall", 1000, 64 * 1024, 1);
        // File i uses seed + i, so the small set takes seeds 1 to 1000 and the large one 100000 to
        // 100019. The ranges must not overlap if the two sets are to keep separate seeds.
        m_Large = Write("BenchLarge", 20, 8 * 1024 * 1024, 100000);
        std::printf("server %s at %s, %u processors, load average %s\n", m_Server->Kind().c_str(),
                    m_Server->Url().c_str(), std::thread::hardware_concurrency(), LoadAverage().c_str());
    }
    Scenario Write(const std::string& packageName, int count, size_t size, uint64_t seed) {
        Scenario scenario;
        scenario.packageName = packageName;
        {
            Format::PackageWriter writer(packageName, "bench-1", 1);
            for (int i = 0; i < count; ++i) {
                const auto& file =
                    writer.AddFile(RandomBytes(size, seed + static_cast<uint64_t>(i)), ".bytes", {"bench"},
                                   {{"Assets/" + packageName + "/" + std::to_string(i) + ".bytes", "", {}}});
                scenario.urls.push_back(m_Server->Url("/CodeUp/PC/" + packageName + "/" + file.FileName));
                // The small set adds up to 1000 * 65,536 = 65,536,000 bytes and the large one to
                // 20 * 8,388,608 = 167,772,160.
                scenario.totalBytes += static_cast<int64_t>(size);
            }
            auto error = writer.WriteTo(m_Tree.Path() / "CodeUp" / "PC" / packageName, m_Keys.secretKey);
            if (!error.empty()) throw std::runtime_error(error);
        }  // the writer's copy of every payload is freed here
        return scenario;
    }

    // Declared before the server, so it is destroyed after it and the folder outlives the server
    // object that was given its path.
    TempDir m_Tree;
    Signing::KeyPair m_Keys;
    std::unique_ptr<StaticServer> m_Server;
    Scenario m_Small, m_Large;
};

struct Side {
    double seconds = 0;
    // Stays 0 for curl, whose memory is not measured, and is -1 when the peak could not be reset
    // before the download.
    int64_t peakGrowth = 0;  // bytes
};

Side RunCurlSide(const Scenario& scenario) {
    // A new folder for each run, so curl starts without files from an earlier round.
    TempDir out("bench-curl");
    return {RunCurl(scenario.urls, out.Path() / "files"), 0};
}

#ifdef VELDMARK_BENCH_HAVE_PACKAGES
constexpr auto FrameTime = std::chrono::milliseconds(16);

// Runs frames like the player until `done` (at most a minute).
void RunFrames(Engine::Runtime& runtime, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        const auto frameStart = std::chrono::steady_clock::now();
        // The limit covers the whole wait and is checked only at the start of a frame, so a frame
        // already running is never cut short.
        if (frameStart > deadline) throw std::runtime_error("the package system did not finish in a minute");
        runtime.RunFrame();
        // Leaves before the sleep, so the last frame does not add up to 16 ms of idle time to the
        // measured download.
        if (done()) break;
        // Paced from the start of the frame: after 5 ms of work it sleeps about 11 ms, and after
        // more than 16 ms it does not sleep at all.
        std::this_thread::sleep_until(frameStart + FrameTime);
    }
}

template <class Operation>
void Await(Engine::Runtime& runtime, const std::shared_ptr<Operation>& operation, const char* what) {
    RunFrames(runtime, [&] { return operation->IsDone(); });
    // An operation can be done and still have failed, so the status is checked separately and the
    // operation's own text goes into the exception.
    if (operation->Status() != Packages::OperationStatus::Succeeded)
        throw std::runtime_error(std::string(what) + " failed: " + operation->Error());
}

Side RunOurSide(const Scenario& scenario, bool sync) {
    // Both folders are new for each run. A data folder kept from an earlier round could already
    // hold files, and the byte total checked below would no longer match.
    TempDir data("bench-data");
    TempDir builtin("bench-builtin");
    Engine::Runtime runtime;
    Packages::Settings settings;
    settings.persistentDataPath = data.Path().string();
    settings.builtinResourcesPath = builtin.Path().string();
    settings.publicKey = Content::Get().Keys().publicKey;
    settings.syncFiles = sync;
    Engine::BuiltinResources::SetFolder(settings.builtinResourcesPath);
    if (auto error = Packages::AssetSystem::Initialize(settings); !error.empty())
        throw std::runtime_error("Initialize failed: " + error);
    // Destroys the asset system on every way out, exceptions included, so the next round can
    // initialize it again. Declared after the runtime and the folders, it runs before they go
    // away; the package and downloader handles declared below are released before it.
    struct Shutdown {
        ~Shutdown() { Packages::AssetSystem::Destroy(); }
    } shutdown;

    auto package = Packages::AssetSystem::CreatePackage(scenario.packageName);
    Await(runtime,
          package->InitializeAsync(
              {std::make_shared<SameServer>(Content::Get().PackageUrl(scenario.packageName)),
               std::make_shared<NothingShipped>()}),
          "initialisation");
    auto version = package->UpdatePackageVersionAsync(false, 60);
    Await(runtime, version, "version request");
    Await(runtime, package->UpdatePackageManifestAsync(version->PackageVersion(), true, 60),
          "manifest request");

    auto downloader = package->CreateResourceDownloader(10, 3, 60);
    // Both sides must move the same bytes for the ratio to mean anything, so a partial download
    // list stops the round before the clock starts.
    if (downloader->TotalDownloadBytes() != scenario.totalBytes)
        throw std::runtime_error("the downloader would fetch " +
                                 std::to_string(downloader->TotalDownloadBytes()) + " bytes, not " +
                                 std::to_string(scenario.totalBytes));
    // Empty means still running; a value of false means the download is over but failed. A plain
    // bool could not tell these apart.
    std::optional<bool> finished;
    std::string error;
    downloader->OnDownloadOverCallback = [&](bool succeeded) { finished = succeeded; };
    downloader->OnDownloadErrorCallback = [&](const std::string& fileName, const std::string& text) {
        // Keeps the first error only, so later ones do not hide it.
        if (error.empty()) error = fileName + ": " + text;
    };

    // Reset after the package is set up, so an earlier and higher peak does not count as growth
    // during the download.
    const bool peakReset = ResetPeakResident();
    const int64_t before = ResidentBytes();
    const auto start = std::chrono::steady_clock::now();
    downloader->BeginDownload();
    RunFrames(runtime, [&] { return finished.has_value(); });
    Side side;
    // The clock stops before the memory is read, which keeps that reading out of the download
    // time.
    side.seconds = Seconds(std::chrono::steady_clock::now() - start);
    side.peakGrowth = peakReset ? PeakResidentBytes() - before : -1;
    if (!*finished) throw std::runtime_error("the download failed: " + error);
    return side;
}
#endif

// The curl list gets an entry for each completed round, the other two only when our side ran. Ours
// and ratios therefore have the same length.
struct Rounds {
    std::vector<double> ours, curl, ratios;
    int64_t peakGrowth = 0;
};

void Report(benchmark::State& state, const Rounds& rounds) {
    auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v) sum += x;
        return v.empty() ? 0 : sum / static_cast<double>(v.size());
    };
    state.counters["curl_s"] = mean(rounds.curl);
    // Without our side the ratios are empty too, and min_element would return an end iterator that
    // must not be dereferenced.
    if (rounds.ours.empty()) return;
    state.counters["ours_s"] = mean(rounds.ours);
    state.counters["ratio_min"] = *std::min_element(rounds.ratios.begin(), rounds.ratios.end());
    state.counters["ratio_max"] = *std::max_element(rounds.ratios.begin(), rounds.ratios.end());
    // The -1 of an unmeasured peak never gets here, because Compare takes the maximum with a start
    // value of 0. The counter is then left out.
    if (rounds.peakGrowth != 0)
        state.counters["peak_rss_growth_MiB"] = static_cast<double>(rounds.peakGrowth) / (1024.0 * 1024.0);
}

// One round per iteration: curl and ours, the first of them alternating.
void Compare(benchmark::State& state, const Scenario& scenario, [[maybe_unused]] bool sync,
             const char* label) {
    Rounds rounds;
    int round = 0;
    for (auto _ : state) {
        Side curl, ours;
        bool haveOurs = false;
        try {
            for (int turn = 0; turn < 2; ++turn) {
                // In round 0 curl goes first (0 + 0 is even) and ours second; in round 1 ours goes
                // first (0 + 1 is odd). Neither side keeps the benefit of running second.
                if ((turn + round) % 2 == 0) {
                    curl = RunCurlSide(scenario);
                } else {
#ifdef VELDMARK_BENCH_HAVE_PACKAGES
                    ours = RunOurSide(scenario, sync);
                    haveOurs = true;
#endif
                }
            }
        } catch (const std::exception& error) {
            // The failed round is dropped whole. The error also makes the function return below,
            // so no averages are reported from the rounds before it.
            state.SkipWithError(error.what());
            break;
        }
        rounds.curl.push_back(curl.seconds);
        if (haveOurs) {
            rounds.ours.push_back(ours.seconds);
            // Above 1 means slower than curl: 1.2 s against 1.0 s gives 1.20.
            rounds.ratios.push_back(ours.seconds / curl.seconds);
            rounds.peakGrowth = std::max(rounds.peakGrowth, ours.peakGrowth);
            std::printf("  %s round %d: ours %.3f s, curl %.3f s, ours/curl %.2f, peak RSS growth %.1f MiB\n",
                        label, round + 1, ours.seconds, curl.seconds, ours.seconds / curl.seconds,
                        static_cast<double>(ours.peakGrowth) / (1024.0 * 1024.0));
        } else {
            std::printf("  %s round %d: curl %.3f s (the downloader is not built yet)\n", label, round + 1,
                        curl.seconds);
        }
        std::fflush(stdout);
        // With UseManualTime this value is the iteration's time. It holds one side only, so the
        // other side's run and the setup do not count.
        state.SetIterationTime(haveOurs ? ours.seconds : curl.seconds);
        ++round;
    }
    if (state.error_occurred()) return;
    state.SetBytesProcessed(state.iterations() * scenario.totalBytes);
    Report(state, rounds);
}

void BM_Download1000x64KiB_Sync(benchmark::State& state) {
    Compare(state, Content::Get().Small(), true, "1000 x 64 KiB, synced");
}
void BM_Download1000x64KiB_NoSync(benchmark::State& state) {
    Compare(state, Content::Get().Small(), false, "1000 x 64 KiB, not synced");
}
void BM_Download20x8MiB_Sync(benchmark::State& state) {
    Compare(state, Content::Get().Large(), true, "20 x 8 MiB, synced");
}
void BM_Download20x8MiB_NoSync(benchmark::State& state) {
    Compare(state, Content::Get().Large(), false, "20 x 8 MiB, not synced");
}

// A fixed count keeps the library from choosing its own number of iterations. Of the five rounds,
// curl starts three and ours two.
constexpr int RoundCount = 5;
BENCHMARK(BM_Download1000x64KiB_Sync)->Iterations(RoundCount)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download1000x64KiB_NoSync)
    ->Iterations(RoundCount)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download20x8MiB_Sync)->Iterations(RoundCount)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download20x8MiB_NoSync)->Iterations(RoundCount)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// A signed manifest of 50,000 files: checking its signature, reading and
// indexing it against a bare RapidJSON parse of the same JSON bytes, in
// alternating order, with the ratio per round; and the must-download query
// over every asset of a package whose active manifest it is.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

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

// Also the number of assets, since each file carries exactly one; MustDownloadQuery relies on that
// when it checks its counts.
constexpr int FileCount = 50000;
constexpr const char* PackageName = "BenchManifest";
constexpr const char* Version = "bench-1";

// Built once and shared by the benchmarks here. The keys are a member initializer, so they exist
// before the constructor body signs the manifest with them.
struct Fixture {
    Signing::KeyPair keys = Signing::GenerateKeyPair();
    std::vector<uint8_t> signedManifest;

    static const Fixture& Get() {
        static const Fixture fixture;
        return fixture;
    }
    std::span<const uint8_t> Body() const {
        // The signature trailer sits at the end, so the body is everything before it. The result
        // is a view into signedManifest, not a copy.
        return std::span(signedManifest).first(signedManifest.size() - Format::SignatureTrailerBytes);
    }

private:
    Fixture() {
        Format::Manifest manifest;
        manifest.PackageName = PackageName;
        manifest.PackageVersion = Version;
        manifest.Sequence = 42;
        manifest.Files.reserve(FileCount);
        for (int i = 0; i < FileCount; ++i) {
            const std::string n = std::to_string(i);
            auto& file = manifest.Files.emplace_back();
            // The hash is taken from the decimal text of the index, such as "17", and not from any
            // file content. This gives each entry its own hash and file name without creating
            // 50,000 payloads.
            file.FileHash =
                Format::Sha256Hex(std::span(reinterpret_cast<const uint8_t*>(n.data()), n.size()));
            file.FileName = file.FileHash + ".bytes";
            // The multiplication and remainder come before the addition: i = 0 gives 1000, and i =
            // 20000 gives 1000 + 740000 % 500000 = 241000. Sizes therefore stay below 501,000.
            file.FileSize = 1000 + static_cast<uint64_t>(i) * 37 % 500000;
            // The first eight characters of the hash, not a checksum computed over any content.
            file.FileCRC = file.FileHash.substr(0, 8);
            // Every tenth file, 5,000 in all, gets the first tag and the others "data". All of
            // them carry "bench", the tag MustDownloadQuery asks for to list every asset.
            file.Tags = {i % 10 == 0 ? "asssoundtab" : "data", "bench"};
            file.Assets.push_back(
                {"Assets/ResPackage/Data/Table" + n + ".bytes", "Table" + n, Format::AssetKind::RawFile});
        }
        signedManifest = Format::SignManifest(Format::WriteManifestBody(manifest), keys.secretKey);
        std::printf("manifest of %d files: %.1f MiB, %u processors, load average %s\n", FileCount,
                    static_cast<double>(signedManifest.size()) / (1024.0 * 1024.0),
                    std::thread::hardware_concurrency(), LoadAverage().c_str());
    }
};

// Whatever the work creates inside itself is also destroyed inside the measured time. An exception
// passes through to the caller and no time is returned.
double Time(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return Seconds(std::chrono::steady_clock::now() - start);
}

// Ours: signature, read, index. Peer: a RapidJSON DOM parse of the body.
void ReadAndIndex(benchmark::State& state) {
    const Fixture& fixture = Fixture::Get();
    std::vector<double> ratios;
    double oursTotal = 0, peerTotal = 0, verifyTotal = 0, parseTotal = 0, indexTotal = 0;
    int round = 0;
    for (auto _ : state) {
        double ours = 0, peer = 0;
        for (int turn = 0; turn < 2; ++turn) {
            // Ours goes first in round 0 and RapidJSON first in round 1, so over ten rounds each
            // side starts five times.
            if ((turn + round) % 2 == 0) {
                ours = Time([&] {
                    // Local to the measured work, so freeing the manifest and its index counts for
                    // ours, just as freeing the DOM counts for RapidJSON.
                    Format::Manifest manifest;
                    auto error =
                        Format::ReadManifest(fixture.signedManifest, fixture.keys.publicKey, manifest);
                    if (!error.empty()) throw std::runtime_error(error);
                    Format::IndexedManifest indexed(std::move(manifest));
                    // Using a lookup result keeps the compiler from dropping the index as unused.
                    // No file is named "x", since the names are a hash followed by ".bytes".
                    benchmark::DoNotOptimize(indexed.FindFile("x"));
                });
            } else {
                peer = Time([&] {
                    rapidjson::Document document;
                    const auto body = fixture.Body();
                    // The length is passed because the body is not zero-terminated: the signature
                    // trailer follows it directly in the same buffer.
                    document.Parse(reinterpret_cast<const char*>(body.data()), body.size());
                    if (document.HasParseError()) throw std::runtime_error("RapidJSON parse failed");
                    benchmark::DoNotOptimize(document.MemberCount());
                });
            }
        }
        // Apart from the comparison: the shares of signature, read and index.
        const double verify = Time([&] {
            if (!Format::VerifyManifestSignature(fixture.signedManifest, fixture.keys.publicKey).empty())
                throw std::runtime_error("signature check failed");
        });
        // Lives outside the measured steps because the read fills it and the index step then
        // consumes it. After that move it must not be read again.
        Format::Manifest parsed;
        const double parse = Time([&] {
            const auto body = fixture.Body();
            auto error = Format::ParseManifestBody(
                std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), parsed);
            if (!error.empty()) throw std::runtime_error(error);
        });
        const double index = Time([&] {
            Format::IndexedManifest indexed(std::move(parsed));
            benchmark::DoNotOptimize(indexed.FindFile("x"));
        });
        // Above 1 means ours took longer: 90 ms against 60 ms gives 1.50.
        ratios.push_back(ours / peer);
        oursTotal += ours;
        peerTotal += peer;
        verifyTotal += verify;
        parseTotal += parse;
        indexTotal += index;
        std::printf(
            "  manifest round %d: ours %.1f ms (alone: signature %.1f, read %.1f, index %.1f), RapidJSON "
            "%.1f ms, "
            "ours/RapidJSON %.2f\n",
            round + 1, ours * 1e3, verify * 1e3, parse * 1e3, index * 1e3, peer * 1e3, ours / peer);
        std::fflush(stdout);
        // Only our time counts as the iteration; RapidJSON's shows up in the counters alone.
        state.SetIterationTime(ours);
        ++round;
    }
    const double n = static_cast<double>(state.iterations());
    // Seconds summed over all rounds, divided by the rounds and turned into milliseconds: 0.9 s
    // over 10 rounds gives 90.
    state.counters["ours_ms"] = oursTotal / n * 1e3;
    state.counters["rapidjson_ms"] = peerTotal / n * 1e3;
    state.counters["signature_ms"] = verifyTotal / n * 1e3;
    state.counters["read_ms"] = parseTotal / n * 1e3;
    state.counters["index_ms"] = indexTotal / n * 1e3;
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fixture.signedManifest.size()));
}
// An exception ends the benchmark with its text instead of the program.
void Guarded(benchmark::State& state, void (*body)(benchmark::State&)) {
    // The bodies throw from inside the timing loop as well as from their setup, so the whole call
    // is wrapped and not just one round.
    try {
        body(state);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

void BM_Manifest50k_ReadAndIndex_vs_RapidJSON(benchmark::State& state) {
    Guarded(state, ReadAndIndex);
}
BENCHMARK(BM_Manifest50k_ReadAndIndex_vs_RapidJSON)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

#ifdef VELDMARK_BENCH_HAVE_PACKAGES
template <class Operation>
void Await(Engine::Runtime& runtime, const std::shared_ptr<Operation>& operation, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!operation->IsDone()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error(std::string(what) + " hangs");
        runtime.RunFrame();
        // A short pause is enough here, since nothing that goes through this wait is timed.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (operation->Status() != Packages::OperationStatus::Succeeded)
        throw std::runtime_error(std::string(what) + " failed: " + operation->Error());
}

// IsNeedDownloadFromRemote for every asset of the active 50,000-file
// manifest (nothing cached, nothing shipped), after GetAssetInfos.
void MustDownloadQuery(benchmark::State& state) {
    const Fixture& fixture = Fixture::Get();
    TempDir tree("bench-manifest-tree");
    // The folder below the tree must match the path in the URL given to SameServer further down,
    // or the manifest request would not find its file.
    const fs::path packageFolder = tree.Path() / "CodeUp" / "PC" / PackageName;
    fs::create_directories(packageFolder);
    // Both streams are temporaries that close at the end of their statement, so the files are
    // complete before the server starts. No payloads are written, because the query only asks
    // whether they would be needed.
    std::ofstream(packageFolder / Format::ManifestFileName(Version), std::ios::binary)
        .write(reinterpret_cast<const char*>(fixture.signedManifest.data()),
               static_cast<std::streamsize>(fixture.signedManifest.size()));
    std::ofstream(packageFolder / Format::VersionFileName) << Version << "\n";
    StaticServer server(tree.Path());
    TempDir data("bench-manifest-data");
    TempDir builtin("bench-manifest-builtin");
    Engine::Runtime runtime;
    Packages::Settings settings;
    settings.persistentDataPath = data.Path().string();
    settings.builtinResourcesPath = builtin.Path().string();
    settings.publicKey = fixture.keys.publicKey;
    Engine::BuiltinResources::SetFolder(settings.builtinResourcesPath);
    if (auto error = Packages::AssetSystem::Initialize(settings); !error.empty())
        throw std::runtime_error("Initialize failed: " + error);
    // Runs Destroy on exceptions too, and before the runtime, the folders and the server declared
    // above it are destroyed.
    struct Shutdown {
        ~Shutdown() { Packages::AssetSystem::Destroy(); }
    } shutdown;
    auto package = Packages::AssetSystem::CreatePackage(PackageName);
    Await(runtime,
          package->InitializeAsync({std::make_shared<SameServer>(server.Url("/CodeUp/PC/") + PackageName),
                                    std::make_shared<NothingShipped>()}),
          "initialisation");
    Await(runtime, package->UpdatePackageManifestAsync(Version, false, 60), "manifest request");

    double infosTotal = 0;
    for (auto _ : state) {
        std::vector<Packages::AssetInfo> infos;
        // Timed apart: listing the assets goes into its own counter, while the iteration time
        // holds the query loop only.
        infosTotal += Time([&] { infos = package->GetAssetInfos("bench"); });
        // A shorter list would make the query look faster than it is, so the count is checked
        // before timing.
        if (infos.size() != static_cast<size_t>(FileCount))
            throw std::runtime_error("not every asset is listed");
        int needed = 0;
        const double query = Time([&] {
            // The sum uses every answer, so the calls cannot be dropped as unused, and it lets the
            // next check confirm them.
            for (const auto& info : infos) needed += package->IsNeedDownloadFromRemote(info) ? 1 : 0;
        });
        if (needed != FileCount) throw std::runtime_error("an uncached file counts as present");
        state.SetIterationTime(query);
    }
    state.counters["asset_infos_ms"] = infosTotal / static_cast<double>(state.iterations()) * 1e3;
    // The iteration time covers 50,000 calls, so items per second means single queries per second.
    state.SetItemsProcessed(state.iterations() * FileCount);
}
void BM_Manifest50k_MustDownloadQuery(benchmark::State& state) {
    Guarded(state, MustDownloadQuery);
}
BENCHMARK(BM_Manifest50k_MustDownloadQuery)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();

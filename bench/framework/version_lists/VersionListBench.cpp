// Reading and writing a large updatable list in both format versions, the
// single-value read, and the JSON form of the same list parsed and built with
// RapidJSON as the peer. Prints the ratios against the peer at the end.

#include <benchmark/benchmark.h>

#include <any>
#include <cstdio>
#include <map>

#include <rapidjson/document.h>

#include "apps/vlist/VersionListJson.h"
#include "framework/version_lists/BuiltinVersionListSerializer.h"
#include "framework/version_lists/ResourceMode.h"

using namespace Korvane::Resource;

namespace {

constexpr int AssetCount = 100'000;
constexpr int ResourceCount = 10'000;
constexpr int GroupCount = 100;

IntArray Ints(std::vector<int32_t> values) {
    return std::make_shared<const std::vector<int32_t>>(std::move(values));
}

// Every asset in exactly one resource, so that both versions keep the list.
UpdatableVersionList MakeList(int assetCount, int resourceCount, int groupCount) {
    char name[96];
    std::vector<UpdatableVersionList::Asset> assets;
    assets.reserve(static_cast<size_t>(assetCount));
    for (int i = 0; i < assetCount; ++i) {
        std::snprintf(name, sizeof name, "Assets/GameMain/Prefabs/Group%03d/Item_%06d.prefab", i % 1000, i);
        std::vector<int32_t> dependencies;
        for (int d = 1; d <= i % 4; ++d) dependencies.push_back((i + d * 7919) % assetCount);
        assets.emplace_back(name, dependencies.empty() ? nullptr : Ints(std::move(dependencies)));
    }
    std::vector<UpdatableVersionList::Resource> resources;
    resources.reserve(static_cast<size_t>(resourceCount));
    const int perResource = assetCount / resourceCount;
    for (int r = 0; r < resourceCount; ++r) {
        std::snprintf(name, sizeof name, "gamemain/prefabs/group%03d/bundle_%05d", r % 1000, r);
        std::vector<int32_t> indexes;
        for (int a = r * perResource; a < (r + 1) * perResource; ++a) indexes.push_back(a);
        resources.emplace_back(name, r % 10 == 0 ? std::optional<std::string>("hd") : std::nullopt, "dat",
                               r % 7, 100'000 + r * 13, static_cast<int32_t>(r * 2'654'435'761u), 60'000 + r,
                               r * 40'503, Ints(std::move(indexes)));
    }
    std::vector<UpdatableVersionList::ResourceGroup> groups;
    const int perGroup = resourceCount / groupCount;
    for (int g = 0; g < groupCount; ++g) {
        std::vector<int32_t> indexes;
        for (int r = g * perGroup; r < (g + 1) * perGroup; ++r) indexes.push_back(r);
        groups.emplace_back("group" + std::to_string(g), Ints(std::move(indexes)));
    }
    return UpdatableVersionList(
        "1.4.0", 1234, std::make_shared<const std::vector<UpdatableVersionList::Asset>>(std::move(assets)),
        std::make_shared<const std::vector<UpdatableVersionList::Resource>>(std::move(resources)),
        std::make_shared<const std::vector<UpdatableVersionList::ResourceGroup>>(std::move(groups)));
}

UpdatableVersionListSerializer& Serializer() {
    static AllVersionListSerializers serializers;
    return serializers.Updatable;
}

const UpdatableVersionList& LargeList() {
    static const UpdatableVersionList list = MakeList(AssetCount, ResourceCount, GroupCount);
    return list;
}

std::vector<uint8_t> FileOf(const UpdatableVersionList& list, uint8_t version) {
    Engine::IO::MemoryStream stream;
    Serializer().Serialize(stream, list, version);
    return stream.ToArray();
}

const std::vector<uint8_t>& LargeFile(uint8_t version) {
    static const std::vector<uint8_t> files[2] = {FileOf(LargeList(), 0), FileOf(LargeList(), 1)};
    return files[version];
}

const std::string& LargeJson() {
    static const std::string json = Vlist::DumpJson(Vlist::ListKind::Updatable, 1, {1, 2, 3, 4}, LargeList());
    return json;
}

void BM_Write(benchmark::State& state) {
    const auto version = static_cast<uint8_t>(state.range(0));
    size_t size = 0;
    for (auto _ : state) {
        Engine::IO::MemoryStream stream;
        Serializer().Serialize(stream, LargeList(), version);
        size = stream.ToArray().size();
    }
    state.counters["file_bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_Read(benchmark::State& state) {
    const auto version = static_cast<uint8_t>(state.range(0));
    const std::vector<uint8_t>& file = LargeFile(version);
    for (auto _ : state) {
        Engine::IO::MemoryStream stream{std::span<const uint8_t>(file)};
        benchmark::DoNotOptimize(Serializer().Deserialize(stream));
    }
    state.counters["file_bytes"] = static_cast<double>(file.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

// The internal resource version alone, from the large file and from a list
// of one asset: the time must not depend on the list.
void BM_SingleValue(benchmark::State& state) {
    const auto version = static_cast<uint8_t>(state.range(0));
    static const std::vector<uint8_t> small[2] = {FileOf(MakeList(1, 1, 1), 0), FileOf(MakeList(1, 1, 1), 1)};
    const std::vector<uint8_t>& file = state.range(1) ? LargeFile(version) : small[version];
    std::any value;
    for (auto _ : state) {
        Engine::IO::MemoryStream stream{std::span<const uint8_t>(file)};
        benchmark::DoNotOptimize(Serializer().TryGetValue(stream, "InternalResourceVersion", value));
    }
    state.counters["file_bytes"] = static_cast<double>(file.size());
}

void BM_JsonPeerRead(benchmark::State& state) {
    const std::string& json = LargeJson();
    for (auto _ : state) benchmark::DoNotOptimize(Vlist::ParseJson(json, Vlist::ListKind::Updatable));
    state.counters["file_bytes"] = static_cast<double>(json.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
}

// Context for both: making the same records from texts and numbers already
// in memory (every string and index array allocated anew), no parsing.
void BM_RecordsOnly(benchmark::State& state) {
    const UpdatableVersionList& list = LargeList();
    const auto copyInts = [](const IntArray& values) {
        return values->empty() ? nullptr : std::make_shared<const std::vector<int32_t>>(*values);
    };
    for (auto _ : state) {
        std::vector<UpdatableVersionList::Asset> assets;
        assets.reserve(list.GetAssets()->size());
        for (const auto& a : *list.GetAssets())
            assets.emplace_back(a.Name(), copyInts(a.GetDependencyAssetIndexes()));
        std::vector<UpdatableVersionList::Resource> resources;
        resources.reserve(list.GetResources()->size());
        for (const auto& r : *list.GetResources()) {
            resources.emplace_back(r.Name(), r.Variant(), r.Extension(), r.LoadType(), r.Length(),
                                   r.HashCode(), r.ZipLength(), r.ZipHashCode(),
                                   copyInts(r.GetAssetIndexes()));
        }
        std::vector<UpdatableVersionList::ResourceGroup> groups;
        for (const auto& g : *list.GetResourceGroups())
            groups.emplace_back(g.Name(), copyInts(g.GetResourceIndexes()));
        benchmark::DoNotOptimize(UpdatableVersionList(
            list.ApplicableGameVersion(), list.InternalResourceVersion(),
            std::make_shared<const std::vector<UpdatableVersionList::Asset>>(std::move(assets)),
            std::make_shared<const std::vector<UpdatableVersionList::Resource>>(std::move(resources)),
            std::make_shared<const std::vector<UpdatableVersionList::ResourceGroup>>(std::move(groups))));
    }
}

// Context for the peer: RapidJSON's parse alone, without the records.
void BM_JsonParseOnly(benchmark::State& state) {
    const std::string& json = LargeJson();
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(json.data(), json.size());
        benchmark::DoNotOptimize(document.HasParseError());
    }
}

void BM_JsonPeerWrite(benchmark::State& state) {
    size_t size = 0;
    for (auto _ : state) {
        const std::string json = Vlist::DumpJson(Vlist::ListKind::Updatable, 1, {1, 2, 3, 4}, LargeList());
        size = json.size();
        benchmark::DoNotOptimize(json.data());
    }
    state.counters["file_bytes"] = static_cast<double>(size);
}

BENCHMARK(BM_Write)->ArgName("version")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->ArgName("version")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingleValue)
    ->ArgNames({"version", "large"})
    ->ArgsProduct({{1, 0}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonPeerRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonPeerWrite)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // One figure per benchmark: the median when repeated, else the run.
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) {
                const auto& name = run.run_name;
                m_Seconds[name.function_name + (name.args.empty() ? "" : "/" + name.args)] =
                    run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Times are in each benchmark's own unit, so compare like units only.
    void Ratio(const char* what, const std::string& peer, const std::string& ours) const {
        const auto p = m_Seconds.find(peer);
        const auto o = m_Seconds.find(ours);
        if (p == m_Seconds.end() || o == m_Seconds.end() || o->second <= 0) return;
        std::printf("%-44s %6.1fx\n", what, p->second / o->second);
    }

private:
    std::map<std::string, double> m_Seconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nJSON peer time / binary time (same run):\n");
    reporter.Ratio("read, format version 1", "BM_JsonPeerRead", "BM_Read/version:1");
    reporter.Ratio("read, format version 0", "BM_JsonPeerRead", "BM_Read/version:0");
    reporter.Ratio("write, format version 1", "BM_JsonPeerWrite", "BM_Write/version:1");
    reporter.Ratio("write, format version 0", "BM_JsonPeerWrite", "BM_Write/version:0");
    benchmark::Shutdown();
    return 0;
}

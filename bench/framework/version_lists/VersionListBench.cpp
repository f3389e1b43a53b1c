// Reading and writing a large updatable list in both format versions, the
// single-value read, and the JSON form of the same list as the peer: the
// vlist tool's DOM reader, a SAX reader into the same records, and the
// compact and indented writers. The comparisons run their sides in turns
// and print the ratio of every round at the end.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <any>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>

#include <rapidjson/document.h>
#include <rapidjson/reader.h>

#include "apps/vlist/VersionListJson.h"
#include "bench/Paired.h"
#include "framework/version_lists/BuiltinVersionListSerializer.h"
#include "framework/version_lists/ResourceMode.h"

using namespace Korvane::Resource;

namespace {

// Each count divides the one above it evenly, which the integer divisions in MakeList need to
// place everything: 100,000 / 10,000 gives 10 assets per resource, and 10,000 / 100 gives 100
// resources per group.
constexpr int AssetCount = 100'000;
constexpr int ResourceCount = 10'000;
constexpr int GroupCount = 100;

// Moves the values into a shared, read-only array, the form in which the records take their index
// lists.
IntArray Ints(std::vector<int32_t> values) {
    return std::make_shared<const std::vector<int32_t>>(std::move(values));
}

// Every asset in exactly one resource, so that both versions keep the list.
UpdatableVersionList MakeList(int assetCount, int resourceCount, int groupCount) {
    // One buffer serves every name. The longest asset name has 51 characters for a number of up to
    // six digits, and snprintf would cut a longer one rather than write past the end.
    char name[96];
    std::vector<UpdatableVersionList::Asset> assets;
    assets.reserve(static_cast<size_t>(assetCount));
    for (int i = 0; i < assetCount; ++i) {
        std::snprintf(name, sizeof name, "Assets/GameMain/Prefabs/Group%03d/Item_%06d.prefab", i % 1000, i);
        std::vector<int32_t> dependencies;
        // Asset i gets i % 4 dependencies, spread over the list by steps of 7919 and wrapped to
        // valid indexes. With 100,000 assets, asset 7 gets three: 7926, 15845 and 23764.
        for (int d = 1; d <= i % 4; ++d) dependencies.push_back((i + d * 7919) % assetCount);
        // An asset without dependencies, such as every fourth one, gets a null array and not an
        // empty one.
        assets.emplace_back(name, dependencies.empty() ? nullptr : Ints(std::move(dependencies)));
    }
    std::vector<UpdatableVersionList::Resource> resources;
    resources.reserve(static_cast<size_t>(resourceCount));
    // Resource r owns the run of assets from r * perResource up to the start of the next run, so
    // with 10 per resource, resource 3 owns 30 to 39. resourceCount must not be zero, and a
    // remainder of the division would leave the last assets in no resource.
    const int perResource = assetCount / resourceCount;
    for (int r = 0; r < resourceCount; ++r) {
        std::snprintf(name, sizeof name, "gamemain/prefabs/group%03d/bundle_%05d", r % 1000, r);
        std::vector<int32_t> indexes;
        for (int a = r * perResource; a < (r + 1) * perResource; ++a) indexes.push_back(a);
        // Every tenth resource carries the variant "hd", the others none. The unsigned factor
        // makes the hash code's product wrap modulo 2^32 before the cast, which spreads the values
        // over the whole signed range: r = 1 gives -1640531535, r = 2 gives 1013904226.
        resources.emplace_back(name, r % 10 == 0 ? std::optional<std::string>("hd") : std::nullopt, "dat",
                               r % 7, 100'000 + r * 13, static_cast<int32_t>(r * 2'654'435'761u), 60'000 + r,
                               r * 40'503, Ints(std::move(indexes)));
    }
    std::vector<UpdatableVersionList::ResourceGroup> groups;
    // Groups cut the resources into consecutive runs just as resources cut the assets, so
    // groupCount must not be zero and should divide resourceCount.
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

// The serializers are set up once, at the first call, and the same object then serves every
// benchmark and both format versions until the program ends.
UpdatableVersionListSerializer& Serializer() {
    static AllVersionListSerializers serializers;
    return serializers.Updatable;
}

// Built at the first call and shared from then on, so that all readers and writers work on the
// same records.
const UpdatableVersionList& LargeList() {
    static const UpdatableVersionList list = MakeList(AssetCount, ResourceCount, GroupCount);
    return list;
}

std::vector<uint8_t> FileOf(const UpdatableVersionList& list, uint8_t version) {
    Engine::IO::MemoryStream stream;
    Serializer().Serialize(stream, list, version);
    return stream.ToArray();
}

// The first call writes both versions, whichever is asked for. The version is used directly as an
// array index, so only 0 and 1 are valid. In the paired runs a first call falls into the untimed
// opening round of ComparePaired.
const std::vector<uint8_t>& LargeFile(uint8_t version) {
    static const std::vector<uint8_t> files[2] = {FileOf(LargeList(), 0), FileOf(LargeList(), 1)};
    return files[version];
}

// The compact form: what both JSON readers read.
const std::string& LargeJson() {
    static const std::string json = Vlist::ListJson(LargeList());
    return json;
}

// The JSON list object read with RapidJSON's SAX reader straight into the
// same records: the fastest usual way to read this form.
class SaxListReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, SaxListReader> {
public:
    using List = UpdatableVersionList;

    // A null inside an index array returns false, which makes RapidJSON stop and report an error.
    // Elsewhere it stands for an absent text or an absent index array.
    bool Null() { return m_InInts ? false : Set(std::nullopt); }
    bool Bool(bool) { return true; }
    // RapidJSON reports a negative number as Int and a non-negative one that fits 32 bits as Uint.
    // Both are widened to 64 bits, so that Number can take either without changing its value.
    bool Int(int value) { return Number(value); }
    bool Uint(unsigned value) { return Number(static_cast<int64_t>(value)); }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        return Set(OptionalText(std::in_place, text, length));
    }
    // The text belongs to the parser and is lent only for this call, so the key is copied. It
    // stays current until the next key, which is how the value events know their field.
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        m_Key.assign(text, length);
        return true;
    }
    // Only objects count towards the depth, arrays do not: 1 is the list itself, 2 is an entry of
    // one of its sections.
    bool StartObject() {
        ++m_Depth;
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        // Compares the depth before the decrement. Closing an entry takes it from 2 to 1 and
        // stores the record; closing the list takes it from 1 to 0 and stores nothing.
        if (m_Depth-- == 2) EndItem();
        return true;
    }
    bool StartArray() {
        // An array directly in the list opens a section, named by the key just read; a key other
        // than the two tested selects Groups. An array inside an entry holds indexes.
        if (m_Depth == 1) {
            m_Section = m_Key == "Assets"      ? Section::Assets
                        : m_Key == "Resources" ? Section::Resources
                                               : Section::Groups;
        } else {
            m_InInts = true;
            m_Ints.clear();
        }
        return true;
    }
    bool EndArray(rapidjson::SizeType) {
        // The end of a section also arrives here, with m_InInts false, and needs no action.
        if (m_InInts) {
            m_InInts = false;
            // Copies instead of moving, so that m_Ints keeps its capacity for the next array. An
            // empty JSON array becomes an empty shared array, whereas a null leaves the pointer
            // null.
            m_Indexes = std::make_shared<const std::vector<int32_t>>(m_Ints);
        }
        return true;
    }

    // Moves the collected records out, so it is meant to be called once, after a successful parse.
    List Take() {
        return List(std::move(m_GameVersion), m_InternalVersion,
                    std::make_shared<const std::vector<List::Asset>>(std::move(m_Assets)),
                    std::make_shared<const std::vector<List::Resource>>(std::move(m_Resources)),
                    std::make_shared<const std::vector<List::ResourceGroup>>(std::move(m_Groups)));
    }

private:
    enum class Section : uint8_t { Assets, Resources, Groups };

    bool Number(int64_t value) {
        // Tested first because inside an index array the depth is still 2 and m_Key still names
        // the array; the field tests below would match nothing and drop the value.
        if (m_InInts) {
            m_Ints.push_back(static_cast<int32_t>(value));
        } else if (m_Depth == 1) {
            // Other numbers at this level are accepted and ignored, as are unknown number keys
            // within an entry.
            if (m_Key == "InternalResourceVersion") m_InternalVersion = static_cast<int32_t>(value);
        } else if (m_Key == "LoadType") {
            m_LoadType = static_cast<uint8_t>(value);
        } else if (m_Key == "Length") {
            m_Length = static_cast<int32_t>(value);
        } else if (m_Key == "HashCode") {
            m_HashCode = static_cast<int32_t>(value);
        } else if (m_Key == "ZipLength") {
            m_ZipLength = static_cast<int32_t>(value);
        } else if (m_Key == "ZipHashCode") {
            m_ZipHashCode = static_cast<int32_t>(value);
        }
        return true;
    }
    bool Set(OptionalText text) {
        // At this level the key is not looked at: any text or null becomes the game version. The
        // reader therefore relies on the list object holding no other text of its own.
        if (m_Depth == 1) {
            m_GameVersion = std::move(text);
        } else if (m_Key == "Name") {
            m_Name = std::move(text);
        } else if (m_Key == "Variant") {
            m_Variant = std::move(text);
        } else if (m_Key == "Extension") {
            m_Extension = std::move(text);
        } else {
            m_Indexes = nullptr;  // a missing index array
        }
        return true;
    }
    // Turns the fields gathered since the entry's opening brace into one record of the current
    // section. Keys may come in any order, since nothing is stored before the closing brace.
    void EndItem() {
        switch (m_Section) {
            case Section::Assets:
                m_Assets.emplace_back(std::move(m_Name), std::move(m_Indexes));
                break;
            case Section::Resources:
                m_Resources.emplace_back(std::move(m_Name), std::move(m_Variant), std::move(m_Extension),
                                         m_LoadType, m_Length, m_HashCode, m_ZipLength, m_ZipHashCode,
                                         std::move(m_Indexes));
                break;
            case Section::Groups:
                m_Groups.emplace_back(std::move(m_Name), std::move(m_Indexes));
                break;
        }
        // A moved-from optional still counts as holding a value, so the texts are reset
        // explicitly. Otherwise an entry without a variant, for example, would get an emptied text
        // instead of none.
        m_Name.reset();
        m_Variant.reset();
        m_Extension.reset();
        m_Indexes = nullptr;
    }

    int m_Depth = 0;
    Section m_Section = Section::Assets;
    std::string m_Key;
    bool m_InInts = false;
    // Scratch space for the index array being read, reused from one array to the next.
    std::vector<int32_t> m_Ints;
    OptionalText m_GameVersion;
    int32_t m_InternalVersion = 0;
    OptionalText m_Name, m_Variant, m_Extension;
    uint8_t m_LoadType = 0;
    // Not reset between entries, so the reader relies on every resource giving all five numbers,
    // m_LoadType included.
    int32_t m_Length = 0, m_HashCode = 0, m_ZipLength = 0, m_ZipHashCode = 0;
    IntArray m_Indexes;
    std::vector<List::Asset> m_Assets;
    std::vector<List::Resource> m_Resources;
    std::vector<List::ResourceGroup> m_Groups;
};

UpdatableVersionList SaxRead(const std::string& json) {
    SaxListReader handler;
    rapidjson::Reader reader;
    // StringStream has no length and reads up to the terminating zero, which c_str() guarantees.
    rapidjson::StringStream stream(json.c_str());
    // Fails on malformed JSON and also when a handler method returned false; either way the
    // half-filled records are dropped with the handler.
    if (!reader.Parse(stream, handler)) throw std::runtime_error("SAX peer: bad JSON");
    return handler.Take();
}

// Each side keeps its result until the next round, so that freeing it is
// not timed for either side.
template <class T>
struct Kept {
    std::optional<T> value;
};

UpdatableVersionList BinaryRead(const std::vector<uint8_t>& file) {
    Engine::IO::MemoryStream stream{std::span<const uint8_t>(file)};
    return Serializer().Deserialize(stream);
}

// The written bytes are taken from the stream, as the JSON writers hand
// over their text.
Engine::IO::OwnedBytes BinaryWrite(uint8_t version) {
    Engine::IO::MemoryStream stream;
    Serializer().Serialize(stream, LargeList(), version);
    return stream.TakeBytes();
}

void BM_Write(benchmark::State& state) {
    const auto version = static_cast<uint8_t>(state.range(0));
    size_t size = 0;
    for (auto _ : state) {
        Engine::IO::MemoryStream stream;
        Serializer().Serialize(stream, LargeList(), version);
        // Every iteration writes the same list, so the size from the last one holds for all.
        size = stream.TakeBytes().size();
    }
    state.counters["file_bytes"] = static_cast<double>(size);
    // The library expects the total over all iterations and derives the bytes per second from it.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_Read(benchmark::State& state) {
    const auto version = static_cast<uint8_t>(state.range(0));
    // Fetched before the loop, so that writing the file is not part of the reading time.
    const std::vector<uint8_t>& file = LargeFile(version);
    for (auto _ : state) {
        Engine::IO::MemoryStream stream{std::span<const uint8_t>(file)};
        // The list is a temporary that dies within the iteration, so the time here includes
        // freeing it.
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
    // The second argument picks the file: nonzero for the large one, 0 for the one-asset list of
    // the same version.
    const std::vector<uint8_t>& file = state.range(1) ? LargeFile(version) : small[version];
    std::any value;
    for (auto _ : state) {
        Engine::IO::MemoryStream stream{std::span<const uint8_t>(file)};
        benchmark::DoNotOptimize(Serializer().TryGetValue(stream, "InternalResourceVersion", value));
    }
    state.counters["file_bytes"] = static_cast<double>(file.size());
}

// Context for both: making the same records from texts and numbers already
// in memory (every string and index array allocated anew), no parsing.
void BM_RecordsOnly(benchmark::State& state) {
    const UpdatableVersionList& list = LargeList();
    const auto copyInts = [](IndexView values) {
        // Keeps the convention of MakeList that no indexes means a null array, so that no
        // allocation is made for them.
        return values.empty() ? nullptr
                              : std::make_shared<const std::vector<int32_t>>(values.begin(), values.end());
    };
    for (auto _ : state) {
        std::vector<UpdatableVersionList::Asset> assets;
        assets.reserve(list.GetAssets()->size());
        for (const auto& a : *list.GetAssets())
            assets.emplace_back(ToText(a.Name()), copyInts(a.GetDependencyAssetIndexes()));
        std::vector<UpdatableVersionList::Resource> resources;
        resources.reserve(list.GetResources()->size());
        for (const auto& r : *list.GetResources()) {
            resources.emplace_back(ToText(r.Name()), ToText(r.Variant()), ToText(r.Extension()), r.LoadType(),
                                   r.Length(), r.HashCode(), r.ZipLength(), r.ZipHashCode(),
                                   copyInts(r.GetAssetIndexes()));
        }
        std::vector<UpdatableVersionList::ResourceGroup> groups;
        for (const auto& g : *list.GetResourceGroups())
            groups.emplace_back(ToText(g.Name()), copyInts(g.GetResourceIndexes()));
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
        // The document is new in every iteration, so its memory is allocated and freed within the
        // measured time.
        document.Parse(json.data(), json.size());
        benchmark::DoNotOptimize(document.HasParseError());
    }
}

BENCHMARK(BM_Write)->ArgName("version")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->ArgName("version")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
// The product of the two argument lists gives four runs: each version with the large and with the
// small file.
BENCHMARK(BM_SingleValue)
    ->ArgNames({"version", "large"})
    ->ArgsProduct({{1, 0}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonParseOnly)->Unit(benchmark::kMillisecond);

// Format version 0 reads by list size: the time per asset must stay flat.
void BM_ReadV0PerAsset(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    // The library may call this function several times for one count while it settles the number
    // of iterations; keeping the files by count avoids building the list again.
    static std::map<int, std::vector<uint8_t>> files;
    auto& file = files[count];
    // One resource per ten assets and at most 100 groups, never more groups than resources: 1,000
    // assets give 100 resources in 100 groups, 100,000 give 10,000 in 100.
    if (file.empty())
        file = FileOf(MakeList(count, std::max(count / 10, 1), std::min(100, std::max(count / 10, 1))), 0);
    // Timed here as well, because the library's own elapsed time is not at hand for computing a
    // counter.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Engine::IO::MemoryStream stream{std::span<const uint8_t>(file)};
        benchmark::DoNotOptimize(Serializer().Deserialize(stream));
    }
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    // For example, 10 iterations over 1,000 assets in 2 ms give 2,000,000 / 10 / 1,000 = 200 ns
    // per asset.
    state.counters["ns_per_asset"] = elapsed.count() / static_cast<double>(state.iterations()) / count;
}
BENCHMARK(BM_ReadV0PerAsset)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

// A paired comparison: the ratio is B's time over A's.
template <class A, class B>
void Pair(const char* name, int rounds, A a, B b) {
    // Each callable becomes the `run` of a Side; `prepare` stays null.
    Bench::RegisterPair(name, rounds, {a}, {b});
}

void RegisterPairs() {
    // An even number, so that each side goes first in six of the rounds.
    constexpr int rounds = 12;
    // Static because the lambdas below run from RunSpecifiedBenchmarks, long after this function
    // has returned; they reach these variables without capturing them.
    static Kept<UpdatableVersionList> ours, peer;
    static Kept<Engine::IO::OwnedBytes> written;
    static Kept<std::string> json;
    // Returns the callable to be timed, with the version held by value inside it.
    const auto readBinary = [](uint8_t version) {
        return [version] {
            ours.value.reset();
            ours.value = BinaryRead(LargeFile(version));
        };
    };
    const auto readDom = [] {
        peer.value.reset();
        peer.value =
            std::get<UpdatableVersionList>(Vlist::ParseJson(LargeJson(), Vlist::ListKind::Updatable).list);
    };
    const auto readSax = [] {
        peer.value.reset();
        peer.value = SaxRead(LargeJson());
    };
    const auto writeBinary = [](uint8_t version) {
        return [version] {
            written.value.reset();
            written.value = BinaryWrite(version);
        };
    };
    const auto writeCompact = [] {
        json.value.reset();
        json.value = Vlist::ListJson(LargeList());
    };
    const auto writeIndented = [] {
        json.value.reset();
        json.value = Vlist::DumpJson(Vlist::ListKind::Updatable, 1, {1, 2, 3, 4}, LargeList());
    };
    // The binary side is passed first, as A, so a ratio above 1 means JSON took longer: 60 ms
    // against 20 ms gives 3.0.
    Pair("Pair/json_dom_read/over/v1_read", rounds, readBinary(1), readDom);
    Pair("Pair/json_sax_read/over/v1_read", rounds, readBinary(1), readSax);
    Pair("Pair/json_dom_read/over/v0_read", rounds, readBinary(0), readDom);
    Pair("Pair/json_sax_read/over/v0_read", rounds, readBinary(0), readSax);
    Pair("Pair/json_compact_write/over/v1_write", rounds, writeBinary(1), writeCompact);
    Pair("Pair/json_indented_write/over/v1_write", rounds, writeBinary(1), writeIndented);
    Pair("Pair/json_compact_write/over/v0_write", rounds, writeBinary(0), writeCompact);
}

}  // namespace

int main(int argc, char** argv) {
    // Keep freed memory in the process, so that the big buffers of every
    // round are not measured by the kernel's page faults.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    // Free memory at the top of the heap goes back to the system only once it exceeds this limit,
    // here 1 GiB. Set before the benchmarks allocate their lists and files.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // Must come before the run, which covers only what is registered by then; the BENCHMARK
    // entries above registered themselves before main.
    RegisterPairs();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Only after the run, since the ratios are collected while the pairs execute. A pair left out
    // by a command-line filter does not appear.
    Bench::PrintPairs();
    benchmark::Shutdown();
    return 0;
}

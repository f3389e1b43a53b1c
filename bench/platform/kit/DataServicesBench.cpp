// Loading configuration and dictionary files through their modules against
// the file reader alone, the binary form against the text form, GetString
// against libfmt, and data tables through their module against cutting and
// parsing the rows alone. The comparisons run their sides in turns (the same
// heap state for both) and print the ratio of every round at the end.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "framework/core/IResourceManager.h"
#include "framework/core/KorvaneEntry.h"
#include "framework/core/ReferencePool.h"
#include "framework/data/ConfigValue.h"
#include "framework/data/DataModules.h"
#include "framework/data/DataTableFile.h"
#include "framework/data/IDataTableManager.h"
#include "framework/data/IdIndex.h"
#include "framework/data/PairFile.h"
#include "framework/data/StringMap.h"
#include "platform/kit/DataTableComponent.h"
#include "platform/kit/DefaultConfigHelper.h"
#include "platform/kit/DefaultDataTableHelper.h"
#include "platform/kit/DefaultLocalizationHelper.h"
#include "platform/kit/ResourceComponent.h"
#include "tests/framework/data/SampleFiles.h"

namespace {
// While counting: bytes allocated less bytes freed, and the most of that
// since the last reset. Off in timed loops, where the size look-up of every
// block would add a cache miss to each allocation.
bool g_Counting = false;
int64_t g_Live = 0;
int64_t g_Peak = 0;
}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    if (g_Counting) {
        g_Live += static_cast<int64_t>(malloc_usable_size(p));
        if (g_Live > g_Peak) g_Peak = g_Live;
    }
    return p;
}
void operator delete(void* p) noexcept {
    if (p && g_Counting) g_Live -= static_cast<int64_t>(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    operator delete(p);
}

namespace {

using namespace Korvane;

// Answers every load inside the call with the file it was given.
class InstantResourceManager final : public Resource::IResourceManager {
    KORVANE_CLASS_INLINE(InstantResourceManager, "Bench.InstantResourceManager", Resource::IResourceManager)
public:
    std::any asset;
    Resource::BinaryData bytes;

    Resource::HasAssetResult HasAsset(const std::string& name) override {
        return DataFile::HasBytesExtension(name) ? Resource::HasAssetResult::Binary
                                                 : Resource::HasAssetResult::Asset;
    }
    void LoadAsset(const std::string& name, int32_t, const Resource::LoadAssetCallbacks& callbacks,
                   const std::any& userData) override {
        callbacks.LoadAssetSuccessCallback()(name, asset, 0, userData);
    }
    void LoadBinary(const std::string& name, const Resource::LoadBinaryCallbacks& callbacks,
                    const std::any& userData) override {
        callbacks.LoadBinarySuccessCallback()(name, bytes, 0, userData);
    }
};

struct Files {
    std::shared_ptr<const std::string> text;
    Resource::BinaryData bytes;
};

// `count` entries with values typical of each kind of file.
Files MakeFiles(int count, bool config) {
    std::string text = "#\tName\tType\tValue\n";
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
        const std::string name = (config ? "Config.Entry." : "Ui.Label.") + std::to_string(i);
        const std::string value = config ? (i % 3 == 0   ? std::to_string(i * 7)
                                            : i % 3 == 1 ? std::to_string(i) + ".25"
                                                         : std::string(i % 2 ? "true" : "Some text value"))
                                         : "Press {0} to continue to level " + std::to_string(i);
        text += "\t" + name + "\tstring\t" + value + "\n";
        const auto pair = PairFileBytes({name, value});
        bytes.insert(bytes.end(), pair.begin(), pair.end());
    }
    return {std::make_shared<const std::string>(std::move(text)),
            std::make_shared<const std::vector<uint8_t>>(std::move(bytes))};
}

const Files& ConfigFiles() {
    static const Files files = MakeFiles(10000, true);
    return files;
}
const Files& DictionaryFiles() {
    static const Files files = MakeFiles(50000, false);
    return files;
}

const PairFile::Texts kTexts{"{0}", "{0}", "{0}", "{0}"};

struct ConfigEntry {
    bool b;
    int32_t i;
    float f;
    std::optional<std::string_view> s;
};

// The reader alone: the same reading, typing and storing of every entry in a
// table of its own, without module, helper, resource manager or events: the
// file read whole, its values typed, then its entries added at once.
// The table lives as long as the module's does, so that both refill a table
// kept from the last load rather than one of them growing a new one.
void ReadConfigInto(StringMap<ConfigEntry>& table, const std::any& data) {
    static PairFile::Batch<PairFile::Pair> batch;
    static std::vector<Config::ConfigEntry> typed;
    table.Clear();
    static_cast<void>(PairFile::ParseAll(data, kTexts, batch, [&](std::span<const PairFile::Pair> entries) {
        using namespace Config::ConfigValue;
        typed.clear();
        typed.reserve(entries.size());
        for (const auto& [name, value] : entries) {
            const Readings readings = Read(value);
            typed.push_back({name, readings.boolean, readings.integer, readings.single, value});
        }
        return table.TryEmplaceAll(
            std::span<const Config::ConfigEntry>(typed),
            [](const Config::ConfigEntry& e) { return !e.configName.empty(); },
            [](const Config::ConfigEntry& e) { return e.configName; },
            [](const Config::ConfigEntry& e) { return e.stringValue.value_or(std::string_view()); },
            [](const Config::ConfigEntry& e, std::string_view stored) {
                return ConfigEntry{e.boolValue, e.intValue, e.floatValue,
                                   e.stringValue ? std::optional(stored) : std::nullopt};
            });
    }));
    benchmark::DoNotOptimize(table.size());
}
void ReadDictionaryInto(StringMap<std::string_view>& table, const std::any& data) {
    static PairFile::Batch<Localization::RawStringEntry> batch;
    table.Clear();
    static_cast<void>(
        PairFile::ParseAll(data, kTexts, batch, [&](std::span<const Localization::RawStringEntry> entries) {
            return table.TryEmplaceAll(
                entries, [](const Localization::RawStringEntry& e) { return !e.key.empty(); },
                [](const Localization::RawStringEntry& e) { return e.key; },
                [](const Localization::RawStringEntry& e) { return e.value; },
                [](const Localization::RawStringEntry&, std::string_view stored) { return stored; });
        }));
    benchmark::DoNotOptimize(table.size());
}
void ReadConfig(benchmark::State& state, const std::any& data) {
    static StringMap<ConfigEntry> table;
    for (auto _ : state) ReadConfigInto(table, data);
    state.SetItemsProcessed(state.iterations() * 10000);
}
void ReadDictionary(benchmark::State& state, const std::any& data) {
    static StringMap<std::string_view> table;
    for (auto _ : state) ReadDictionaryInto(table, data);
    state.SetItemsProcessed(state.iterations() * 50000);
}

void BM_ConfigReaderText(benchmark::State& state) {
    ReadConfig(state, std::any(ConfigFiles().text));
}
void BM_ConfigReaderBinary(benchmark::State& state) {
    ReadConfig(state, std::any(ConfigFiles().bytes));
}
void BM_DictionaryReaderText(benchmark::State& state) {
    ReadDictionary(state, std::any(DictionaryFiles().text));
}
void BM_DictionaryReaderBinary(benchmark::State& state) {
    ReadDictionary(state, std::any(DictionaryFiles().bytes));
}
// Reading alone, every entry handed to a sink that keeps nothing.
void ParseOnly(benchmark::State& state, const std::any& data, int count) {
    for (auto _ : state) {
        size_t bytes = 0;
        static_cast<void>(PairFile::Parse(data, kTexts, [&](std::string_view name, std::string_view value) {
            bytes += name.size() + value.size();
            return true;
        }));
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
void BM_DictionaryParseOnlyText(benchmark::State& state) {
    ParseOnly(state, std::any(DictionaryFiles().text), 50000);
}
void BM_DictionaryParseOnlyBinary(benchmark::State& state) {
    ParseOnly(state, std::any(DictionaryFiles().bytes), 50000);
}
BENCHMARK(BM_DictionaryParseOnlyText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DictionaryParseOnlyBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConfigReaderText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConfigReaderBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DictionaryReaderText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DictionaryReaderBinary)->Unit(benchmark::kMillisecond);

// The whole load: module, load pattern, default helper and success event.
struct Framework {
    InstantResourceManager resources;
    Kit::ResourceComponent resourceComponent;
    Kit::DefaultConfigHelper configHelper;
    Kit::DefaultLocalizationHelper localizationHelper;
    Config::IConfigManager* config;
    Localization::ILocalizationManager* localization;
    int successes = 0;

    Framework() {
        RegisterDataModules();
        config = KorvaneEntry::GetModule<Config::IConfigManager>();
        localization = KorvaneEntry::GetModule<Localization::ILocalizationManager>();
        configHelper.Start();
        localizationHelper.Start();
        config->SetResourceManager(&resources);
        config->SetConfigHelper(&configHelper);
        localization->SetResourceManager(&resources);
        localization->SetLocalizationHelper(&localizationHelper);
        config->LoadConfigSuccess().Subscribe(
            [this](Object*, const Config::LoadConfigSuccessEventArgs&) { ++successes; });
        localization->LoadDictionarySuccess().Subscribe(
            [this](Object*, const Localization::LoadDictionarySuccessEventArgs&) { ++successes; });
    }
};
Framework& TheFramework() {
    static Framework framework;
    return framework;
}

void LoadConfig(benchmark::State& state, const char* assetName, const Files& files) {
    Framework& f = TheFramework();
    f.resources.asset = std::any(files.text);
    f.resources.bytes = files.bytes;
    for (auto _ : state) {
        f.config->RemoveAllConfigs();
        f.config->LoadConfig(assetName, 0, std::any(Kit::LoadConfigInfo::Create("Bench", {})));
        benchmark::DoNotOptimize(f.config->Count());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
void LoadDictionary(benchmark::State& state, const char* assetName, const Files& files) {
    Framework& f = TheFramework();
    f.resources.asset = std::any(files.text);
    f.resources.bytes = files.bytes;
    for (auto _ : state) {
        f.localization->RemoveAllRawStrings();
        f.localization->LoadDictionary(assetName, 0, std::any(Kit::LoadDictionaryInfo::Create("Bench", {})));
        benchmark::DoNotOptimize(f.localization->DictionaryCount());
    }
    state.SetItemsProcessed(state.iterations() * 50000);
}

void BM_ConfigModuleText(benchmark::State& state) {
    LoadConfig(state, "Game.txt", ConfigFiles());
}
void BM_ConfigModuleBinary(benchmark::State& state) {
    LoadConfig(state, "Game.bytes", ConfigFiles());
}
void BM_DictionaryModuleText(benchmark::State& state) {
    LoadDictionary(state, "en.txt", DictionaryFiles());
}
void BM_DictionaryModuleBinary(benchmark::State& state) {
    LoadDictionary(state, "en.bytes", DictionaryFiles());
}
BENCHMARK(BM_ConfigModuleText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConfigModuleBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DictionaryModuleText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DictionaryModuleBinary)->Unit(benchmark::kMillisecond);

void BM_GetString2(benchmark::State& state) {
    Framework& f = TheFramework();
    f.localization->RemoveAllRawStrings();
    f.localization->AddRawString("Greeting", "Hello {0}, you have {1} coins left");
    for (auto _ : state) benchmark::DoNotOptimize(f.localization->GetString("Greeting", "Ann", 1250));
}
void BM_FmtFormat2(benchmark::State& state) {
    const std::string format = "Hello {}, you have {} coins left";
    for (auto _ : state) benchmark::DoNotOptimize(fmt::format(fmt::runtime(format), "Ann", 1250));
}
BENCHMARK(BM_GetString2);
BENCHMARK(BM_FmtFormat2);

constexpr int kRows = 100000;

struct TableFiles {
    std::any text;
    std::any bytes;
};
const TableFiles& WeaponFiles() {
    static const TableFiles files = [] {
        std::vector<WeaponData> weapons;
        for (int i = 0; i < kRows; ++i)
            weapons.push_back({i * 3 + 1, i % 97, i % 13, "Weapon " + std::to_string(i)});
        return TableFiles{std::any(std::make_shared<const std::string>(WeaponTableText(weapons))),
                          std::any(std::make_shared<const std::vector<uint8_t>>(WeaponTableBytes(weapons)))};
    }();
    return files;
}

// The row class's work alone: a row made and parsed for every segment.
void ParseRows(benchmark::State& state, const std::any& data) {
    const auto segments = *DataTable::DataTableFile::GetDataRowSegments(data);
    const std::any userData = DataTable::DataTableFile::GetDataTableUserData(data);
    std::vector<std::shared_ptr<WeaponRow>> rows;
    rows.reserve(segments.size());
    for (auto _ : state) {
        // Freeing the last pass's rows is not parsing, and the module's
        // load does not free a table either.
        state.PauseTiming();
        rows.clear();
        state.ResumeTiming();
        for (const auto& segment : segments) {
            auto row = std::make_shared<WeaponRow>();
            row->ParseDataRow(segment, userData);
            rows.push_back(std::move(row));
        }
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
void BM_RowParseText(benchmark::State& state) {
    ParseRows(state, WeaponFiles().text);
}
void BM_RowParseBinary(benchmark::State& state) {
    ParseRows(state, WeaponFiles().bytes);
}
BENCHMARK(BM_RowParseText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowParseBinary)->Unit(benchmark::kMillisecond);

// The default helper's cutting alone: segments and string table, the
// segments given back in one count change, as the module does.
void CutRows(benchmark::State& state, const std::any& data) {
    for (auto _ : state) {
        auto segments = DataTable::DataTableFile::GetDataRowSegments(data);
        benchmark::DoNotOptimize(segments);
        if (segments) KorvaneDataSegment::ReleaseAll(*segments);
        benchmark::DoNotOptimize(DataTable::DataTableFile::GetDataTableUserData(data));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
void BM_RowCutText(benchmark::State& state) {
    CutRows(state, WeaponFiles().text);
}
void BM_RowCutBinary(benchmark::State& state) {
    CutRows(state, WeaponFiles().bytes);
}
BENCHMARK(BM_RowCutText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowCutBinary)->Unit(benchmark::kMillisecond);

struct Tables {
    Kit::DataTableComponent component;
    Kit::DefaultDataTableHelper helper;
    DataTable::IDataTableManager* module;
    InstantResourceManager& resources = TheFramework().resources;

    Tables() {
        component.Awake();
        helper.Start();
        module = component.Module();
        module->SetResourceManager(&resources);
        module->SetDataTableHelper(&helper);
        DataTable::DataRowTypes::Register<WeaponRow>();
    }
    void Load(const char* assetName) {
        module->LoadDataTable(
            assetName, 0,
            std::any(Kit::LoadDataTableInfo::Create(&WeaponRow::StaticType(), "Weapons", "", {})));
    }
};
Tables& TheTables() {
    static Tables tables;
    return tables;
}

// The whole load: module, load pattern, default helper, segmenting, rows.
void LoadTable(benchmark::State& state, const char* assetName, const std::any& data) {
    Tables& t = TheTables();
    t.resources.asset = data;
    t.resources.bytes = std::any_cast<Resource::BinaryData>(WeaponFiles().bytes);
    for (auto _ : state) {
        state.PauseTiming();
        t.module->DestroyDataTable<WeaponRow>();
        state.ResumeTiming();
        t.Load(assetName);
    }
    // The peak memory of one more load, counted outside the timed loop.
    t.module->DestroyDataTable<WeaponRow>();
    g_Live = g_Peak = 0;
    g_Counting = true;
    t.Load(assetName);
    g_Counting = false;
    const int64_t peak = g_Peak;
    if (t.module->GetDataTable<WeaponRow>()->Count() != kRows) state.SkipWithError("table not loaded");
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["peak_bytes_per_row"] = static_cast<double>(peak) / kRows;
}
void BM_TableModuleText(benchmark::State& state) {
    LoadTable(state, "Weapons.txt", WeaponFiles().text);
}
void BM_TableModuleBinary(benchmark::State& state) {
    LoadTable(state, "Weapons.bytes", WeaponFiles().bytes);
}
BENCHMARK(BM_TableModuleText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableModuleBinary)->Unit(benchmark::kMillisecond);

void BM_GetDataRowById(benchmark::State& state) {
    auto table = TheTables().module->GetDataTable<WeaponRow>();
    int32_t id = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table->GetDataRow(id));
        id = id >= kRows * 3 ? 1 : id + 3;
    }
}
void BM_GetDataRowsCondition(benchmark::State& state) {
    auto table = TheTables().module->GetDataTable<WeaponRow>();
    for (auto _ : state)
        benchmark::DoNotOptimize(table->GetDataRows([](const WeaponRow& row) { return row.speed == 3; }));
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_GetDataRowById);
BENCHMARK(BM_GetDataRowsCondition)->Unit(benchmark::kMillisecond);

// One load of each kind, for the paired rounds.
void ReadConfigOnce(const std::any& data) {
    static StringMap<ConfigEntry> table;
    ReadConfigInto(table, data);
}
void ReadDictionaryOnce(const std::any& data) {
    static StringMap<std::string_view> table;
    ReadDictionaryInto(table, data);
}
void LoadConfigOnce(const char* assetName, const Files& files) {
    Framework& f = TheFramework();
    f.resources.asset = std::any(files.text);
    f.resources.bytes = files.bytes;
    f.config->RemoveAllConfigs();
    f.config->LoadConfig(assetName, 0, std::any(Kit::LoadConfigInfo::Create("Bench", {})));
    benchmark::DoNotOptimize(f.config->Count());
}
void LoadDictionaryOnce(const char* assetName, const Files& files) {
    Framework& f = TheFramework();
    f.resources.asset = std::any(files.text);
    f.resources.bytes = files.bytes;
    f.localization->RemoveAllRawStrings();
    f.localization->LoadDictionary(assetName, 0, std::any(Kit::LoadDictionaryInfo::Create("Bench", {})));
    benchmark::DoNotOptimize(f.localization->DictionaryCount());
}

// After a table's rows are freed, the allocator keeps them as small chunks
// that it merges only at the next large request (here the first array of a
// load, on whichever side asks first). Asking once in the untimed part puts
// that merge, part of freeing the last round, outside both sides' timing.
void SettleHeap() {
    void* block = std::malloc(size_t{1} << 16);
    benchmark::DoNotOptimize(block);
    std::free(block);
}

// The baseline of a table load: the rows of the last round and their array
// are freed untimed, like the module's table, so that both sides start from
// the same heap; cutting is timed or done beforehand. A timed cut also gives
// its segments and string table back, as the module does once the rows are in.
struct RowBaseline {
    std::any data;
    std::vector<std::shared_ptr<WeaponRow>> rows;
    std::optional<std::vector<KorvaneDataSegment>> segments;
    std::any userData;
    DataTable::Detail::IdIndex index;
    std::vector<int32_t> ids;

    // The rows and their array go, as a destroyed table's do.
    void Free() {
        std::vector<std::shared_ptr<WeaponRow>>().swap(rows);
        Release();
        index.Clear();
        SettleHeap();
    }
    void Cut() {
        segments = DataTable::DataTableFile::GetDataRowSegments(data);
        userData = DataTable::DataTableFile::GetDataTableUserData(data);
    }
    void Release() {
        if (segments) KorvaneDataSegment::ReleaseAll(*segments);
        segments.reset();
        userData.reset();
    }
    // What the module does beyond parsing: every row's id placed in an
    // index, through which the table finds rows and refuses repeated ids.
    // Timed from the ids alone, without reaching into the rows.
    void Index() {
        index.Reserve(ids.size());
        uint32_t slot = 0;
        for (const int32_t id : ids)
            if (!index.TryInsert(id, slot++)) std::abort();
        benchmark::DoNotOptimize(index.size());
    }
    void Parse() {
        rows.reserve(segments->size());
        for (const auto& segment : *segments) {
            auto row = std::make_shared<WeaponRow>();
            row->ParseDataRow(segment, userData);
            rows.push_back(std::move(row));
        }
        benchmark::DoNotOptimize(rows.data());
    }
};

Bench::Side TableModule(const char* assetName, const std::any& data) {
    return {[assetName] { TheTables().Load(assetName); },
            [data] {
                Tables& t = TheTables();
                t.module->DestroyDataTable<WeaponRow>();
                SettleHeap();
                t.resources.asset = data;
                t.resources.bytes = std::any_cast<Resource::BinaryData>(WeaponFiles().bytes);
            }};
}

void RegisterPairs() {
    constexpr int rounds = 15;
    const auto repeat = [](int times, std::function<void()> load) {
        return Bench::Side{[times, load] {
            for (int i = 0; i < times; ++i) load();
        }};
    };
    const std::any configText(ConfigFiles().text), configBytes(ConfigFiles().bytes);
    const std::any dictionaryText(DictionaryFiles().text), dictionaryBytes(DictionaryFiles().bytes);
    Bench::RegisterPair("Pair/config_module/over/reader/text", rounds,
                        repeat(5, [=] { ReadConfigOnce(configText); }),
                        repeat(5, [] { LoadConfigOnce("Game.txt", ConfigFiles()); }));
    Bench::RegisterPair("Pair/config_module/over/reader/binary", rounds,
                        repeat(5, [=] { ReadConfigOnce(configBytes); }),
                        repeat(5, [] { LoadConfigOnce("Game.bytes", ConfigFiles()); }));
    Bench::RegisterPair("Pair/config_module_text/over/config_module_binary", rounds,
                        repeat(5, [] { LoadConfigOnce("Game.bytes", ConfigFiles()); }),
                        repeat(5, [] { LoadConfigOnce("Game.txt", ConfigFiles()); }));
    Bench::RegisterPair("Pair/dictionary_module/over/reader/text", rounds,
                        repeat(1, [=] { ReadDictionaryOnce(dictionaryText); }),
                        repeat(1, [] { LoadDictionaryOnce("en.txt", DictionaryFiles()); }));
    Bench::RegisterPair("Pair/dictionary_module/over/reader/binary", rounds,
                        repeat(1, [=] { ReadDictionaryOnce(dictionaryBytes); }),
                        repeat(1, [] { LoadDictionaryOnce("en.bytes", DictionaryFiles()); }));
    Bench::RegisterPair("Pair/dictionary_module_text/over/dictionary_module_binary", rounds,
                        repeat(1, [] { LoadDictionaryOnce("en.bytes", DictionaryFiles()); }),
                        repeat(1, [] { LoadDictionaryOnce("en.txt", DictionaryFiles()); }));

    static RowBaseline baselines[2];
    const char* assetNames[2] = {"Weapons.txt", "Weapons.bytes"};
    const char* forms[2] = {"text", "binary"};
    for (int form = 0; form < 2; ++form) {
        RowBaseline* b = &baselines[form];
        b->data = form == 0 ? WeaponFiles().text : WeaponFiles().bytes;
        const std::string suffix = std::string("/") + forms[form];
        Bench::RegisterPair("Pair/table_module/over/cut_and_parse" + suffix, rounds,
                            {[b] {
                                 b->Cut();
                                 b->Parse();
                                 b->Release();
                             },
                             [b] { b->Free(); }},
                            TableModule(assetNames[form], b->data));
        Bench::RegisterPair("Pair/table_module/over/parse" + suffix, rounds,
                            {[b] { b->Parse(); },
                             [b] {
                                 b->Free();
                                 b->Cut();
                             }},
                            TableModule(assetNames[form], b->data));
        // The id index alone, against the same bare parse.
        Bench::RegisterPair("Pair/id_index/over/parse" + suffix, rounds,
                            {[b] { b->Parse(); },
                             [b] {
                                 b->Free();
                                 b->Cut();
                             }},
                            {[b] { b->Index(); },
                             [b] {
                                 b->Free();
                                 b->Cut();
                                 b->Parse();
                                 b->ids.clear();
                                 for (const auto& row : b->rows) b->ids.push_back(row->Id());
                             }});
    }
    Bench::RegisterPair("Pair/table_module_text/over/table_module_binary", rounds,
                        TableModule("Weapons.bytes", WeaponFiles().bytes),
                        TableModule("Weapons.txt", WeaponFiles().text));
}

}  // namespace

int main(int argc, char** argv) {
    // Keep freed memory in the process, so that loads that free and reload
    // whole tables are not measured by the kernel's page faults.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    RegisterPairs();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    Bench::PrintPairs();
    benchmark::Shutdown();
    return 0;
}

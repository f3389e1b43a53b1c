// Loading configuration and dictionary files through their modules against
// the file reader alone, the binary form against the text form, and
// GetString against libfmt. Prints the ratios at the end.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/IResourceManager.h"
#include "framework/core/KorvaneEntry.h"
#include "framework/core/ReferencePool.h"
#include "framework/data/ConfigValue.h"
#include "framework/data/DataModules.h"
#include "framework/data/PairFile.h"
#include "framework/data/StringMap.h"
#include "platform/kit/DefaultConfigHelper.h"
#include "platform/kit/DefaultLocalizationHelper.h"
#include "platform/kit/ResourceComponent.h"

namespace {

using namespace Korvane;

// Answers every load inside the call with the file it was given.
class InstantResourceManager final : public Resource::IResourceManager {
    KORVANE_CLASS_INLINE(InstantResourceManager, "Bench.InstantResourceManager", Resource::IResourceManager)
public:
    std::any asset;
    Resource::BinaryData bytes;

    Resource::HasAssetResult HasAsset(const std::string& name) override {
        return DataFile::HasBytesExtension(name) ? Resource::HasAssetResult::Binary : Resource::HasAssetResult::Asset;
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

void AppendString(std::vector<uint8_t>& out, const std::string& text) {
    uint32_t n = static_cast<uint32_t>(text.size());
    while (n >= 0x80) {
        out.push_back(static_cast<uint8_t>(n | 0x80));
        n >>= 7;
    }
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), text.begin(), text.end());
}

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
        AppendString(bytes, name);
        AppendString(bytes, value);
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
    std::string s;
};

// The reader alone: the same reading, typing and storing of every entry in a
// table of its own, without module, helper, resource manager or events.
void ReadConfig(benchmark::State& state, const std::any& data) {
    StringMap<ConfigEntry> table;
    for (auto _ : state) {
        table.clear();
        PairFile::Parse(data, kTexts, [&](std::string_view name, std::string_view value) {
            using namespace Config::ConfigValue;
            return table.emplace(std::string(name), ConfigEntry{ToBoolean(value), ToInt32(value), ToSingle(value),
                                                                std::string(value)})
                .second;
        });
        benchmark::DoNotOptimize(table.size());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
void ReadDictionary(benchmark::State& state, const std::any& data) {
    StringMap<std::string> table;
    for (auto _ : state) {
        table.clear();
        PairFile::Parse(data, kTexts, [&](std::string_view key, std::string_view value) {
            return table.emplace(std::string(key), std::string(value)).second;
        });
        benchmark::DoNotOptimize(table.size());
    }
    state.SetItemsProcessed(state.iterations() * 50000);
}

void BM_ConfigReaderText(benchmark::State& state) { ReadConfig(state, std::any(ConfigFiles().text)); }
void BM_ConfigReaderBinary(benchmark::State& state) { ReadConfig(state, std::any(ConfigFiles().bytes)); }
void BM_DictionaryReaderText(benchmark::State& state) { ReadDictionary(state, std::any(DictionaryFiles().text)); }
void BM_DictionaryReaderBinary(benchmark::State& state) { ReadDictionary(state, std::any(DictionaryFiles().bytes)); }
// Reading alone, every entry handed to a sink that keeps nothing.
void ParseOnly(benchmark::State& state, const std::any& data, int count) {
    for (auto _ : state) {
        size_t bytes = 0;
        PairFile::Parse(data, kTexts, [&](std::string_view name, std::string_view value) {
            bytes += name.size() + value.size();
            return true;
        });
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
void BM_DictionaryParseOnlyText(benchmark::State& state) { ParseOnly(state, std::any(DictionaryFiles().text), 50000); }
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
        config->LoadConfigSuccess().Subscribe([this](Object*, const Config::LoadConfigSuccessEventArgs&) { ++successes; });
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
        Kit::LoadConfigInfo* info = Kit::LoadConfigInfo::Create("Bench", {});
        f.config->LoadConfig(assetName, 0, std::any(info));
        ReferencePool::Release(info);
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
        Kit::LoadDictionaryInfo* info = Kit::LoadDictionaryInfo::Create("Bench", {});
        f.localization->LoadDictionary(assetName, 0, std::any(info));
        ReferencePool::Release(info);
        benchmark::DoNotOptimize(f.localization->DictionaryCount());
    }
    state.SetItemsProcessed(state.iterations() * 50000);
}

void BM_ConfigModuleText(benchmark::State& state) { LoadConfig(state, "Game.txt", ConfigFiles()); }
void BM_ConfigModuleBinary(benchmark::State& state) { LoadConfig(state, "Game.bytes", ConfigFiles()); }
void BM_DictionaryModuleText(benchmark::State& state) { LoadDictionary(state, "en.txt", DictionaryFiles()); }
void BM_DictionaryModuleBinary(benchmark::State& state) { LoadDictionary(state, "en.bytes", DictionaryFiles()); }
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

// Console output plus the ratios between peers of the same run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) m_Time[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nRatios (same run, time):\n");
        for (const char* kind : {"Config", "Dictionary"}) {
            for (const char* form : {"Text", "Binary"}) {
                Ratio(std::string(kind) + " module / reader, " + form, std::string("BM_") + kind + "Reader" + form,
                      std::string("BM_") + kind + "Module" + form);
            }
            Ratio(std::string(kind) + " module text / binary", std::string("BM_") + kind + "ModuleBinary",
                  std::string("BM_") + kind + "ModuleText");
        }
        Ratio("Dictionary parse only text / binary", "BM_DictionaryParseOnlyBinary", "BM_DictionaryParseOnlyText");
        Ratio("GetString / fmt::format, 2 arguments", "BM_FmtFormat2", "BM_GetString2");
    }

private:
    void Ratio(const std::string& what, const std::string& base, const std::string& value) const {
        auto b = m_Time.find(base), v = m_Time.find(value);
        if (b == m_Time.end() || v == m_Time.end() || b->second <= 0) return;
        std::printf("  %-45s %.2f\n", what.c_str(), v->second / b->second);
    }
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

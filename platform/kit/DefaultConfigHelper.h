#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <span>
#include <string_view>
#include <vector>

#include "platform/kit/ConfigComponent.h"
#include "platform/kit/PairFileHelper.h"

namespace Kit {

struct ConfigHelperService {
    using Manager = Korvane::Config::IConfigManager;
    using Helper = Korvane::Config::IConfigHelper;
    using Info = LoadConfigInfo;
    using Entry = Korvane::PairFile::Pair;
    static constexpr const char* RecordInvalid = "Load config info is invalid.";
    static constexpr const char* ManagerInvalid = "Config manager is invalid.";
    static constexpr const char* ObjectInvalid = "Config object '{0}' is invalid.";
    static const Korvane::PairFile::Texts Texts;
    static bool Parse(Manager& m, const std::any& data, const std::any& userData) {
        return m.ParseConfig(data, userData);
    }
};

// Reads configuration files in their text and binary forms.
class DefaultConfigHelper final : public PairFileHelper<DefaultConfigHelper, ConfigHelperService> {
public:
    bool LoadConfig(const std::string& configAssetName, const std::any& configAsset,
                    const std::any& userData) override {
        return LoadFromRecord(configAssetName, configAsset, userData);
    }
    bool LoadConfig(const std::string& configName, const std::string& configAssetName,
                    const std::any& configAsset, const std::any& userData) {
        return LoadNamed(configName, configAssetName, configAsset, userData);
    }
    bool ParseConfig(const std::any& configData, const std::any&) override { return ParseData(configData); }
    void ReleaseConfigAsset(const std::any& configAsset) override { Release(configAsset); }

    // Types the value text and adds the entry; false when the name is stored.
    bool AddConfig(std::string_view configName, std::string_view value);
    // Types every value text and adds the entries at once; the number added.
    size_t AddAll(std::span<const Korvane::PairFile::Pair> entries);

private:
    std::vector<Korvane::Config::ConfigEntry> m_Typed;  // kept from file to file
};

}  // namespace Kit

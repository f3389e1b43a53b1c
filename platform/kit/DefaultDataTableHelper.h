#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "framework/data/IDataTableManager.h"
#include "platform/kit/DataTableComponent.h"
#include "platform/kit/KitComponent.h"
#include "platform/kit/ResourceComponent.h"

namespace Kit {

// The base of every data-table helper: unpacks the data-table component's
// load record for the form-choosing load.
class DataTableHelperBase : public KitComponent, public Korvane::DataTable::IDataTableHelper {
public:
    // The user data must be the component's LoadDataTableInfo.
    bool LoadDataTable(const std::string& dataTableAssetName, const std::any& dataTableAsset,
                       const std::any& userData) final;
    virtual bool LoadDataTable(const Korvane::Type* dataRowType, const std::string& dataTableName,
                               const std::string& dataTableNameInType, const std::string& dataTableAssetName,
                               const std::any& dataTableAsset, const std::any& userData) = 0;
};

// Reads data-table files in their text and binary forms.
class DefaultDataTableHelper final : public DataTableHelperBase {
public:
    void Start() override;

    using DataTableHelperBase::LoadDataTable;
    bool LoadDataTable(const Korvane::Type* dataRowType, const std::string& dataTableName,
                       const std::string& dataTableNameInType, const std::string& dataTableAssetName,
                       const std::any& dataTableAsset, const std::any& userData) override;
    std::optional<std::vector<Korvane::KorvaneDataSegment>> GetDataRowSegments(
        const std::any& dataTableData) override;
    std::any GetDataTableUserData(const std::any& dataTableData) override;
    void ReleaseDataTableAsset(const std::any& dataTableAsset) override;

private:
    DataTableComponent* m_DataTableComponent = nullptr;
    ResourceComponent* m_ResourceComponent = nullptr;
};

// A base for row classes: a row class that does not parse its rows makes
// every non-empty table of its class fail with "Add data row failure.".
class DataRowBase : public Korvane::DataTable::IDataRow {
    KORVANE_INTERFACE(DataRowBase)
public:
    bool ParseDataRow(const Korvane::KorvaneDataSegment& dataRowSegment,
                      const std::any& dataTableUserData) override;
};

}  // namespace Kit

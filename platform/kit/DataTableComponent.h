#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <any>
#include <string>
#include <string_view>

#include "framework/data/IDataTableManager.h"
#include "platform/kit/DataServiceComponent.h"

namespace Kit {

// The record of a data-table load: the row class, the table name (which
// labels the load), the name within the row class (the table's Name) and
// the caller's user data.
class LoadDataTableInfo final : public LoadDataInfo {
    KORVANE_CLASS(LoadDataTableInfo)
public:
    const Korvane::Type* DataRowType() const noexcept { return m_DataRowType; }
    const std::string& DataTableName() const noexcept { return m_Name; }
    const std::string& DataTableNameInType() const noexcept { return m_DataTableNameInType; }
    static std::shared_ptr<LoadDataTableInfo> Create(const Korvane::Type* dataRowType,
                                                     std::string dataTableName,
                                                     std::string dataTableNameInType, std::any userData);
    void Clear() override;

private:
    const Korvane::Type* m_DataRowType = nullptr;
    std::string m_DataTableNameInType;
};

struct DataTableService {
    using Manager = Korvane::DataTable::IDataTableManager;
    using Helper = Korvane::DataTable::IDataTableHelper;
    using Info = LoadDataTableInfo;
    static constexpr const char* DefaultHelperTypeName = "Kit.DefaultDataTableHelper";
    static constexpr const char* HelperObjectName = "Data Table Helper";
    static constexpr const char* CannotCreateHelper = "Can not create data table helper.";
    static auto& SuccessEvent(Manager& m) { return m.LoadDataTableSuccess(); }
    static auto& FailureEvent(Manager& m) { return m.LoadDataTableFailure(); }
    static auto& UpdateEvent(Manager& m) { return m.LoadDataTableUpdate(); }
    static auto& DependencyAssetEvent(Manager& m) { return m.LoadDataTableDependencyAsset(); }
    static void SetHelper(Manager& m, Helper* helper) { m.SetDataTableHelper(helper); }
    static void Load(Manager& m, const std::string& assetName, int32_t priority, const std::any& userData) {
        m.LoadDataTable(assetName, priority, userData);
    }
    static void OnFailure(const DataLoadFailure& failure);
};

// Fronts the data-table module in a scene.
class DataTableComponent final : public DataServiceComponent<DataTableService> {
public:
    // A missing row class logs "Data row type is invalid." and an empty table
    // name "Data table name is invalid."; neither loads anything. An empty
    // name within the row class makes an unnamed table.
    void LoadDataTable(const Korvane::Type* dataRowType, const std::string& dataTableName,
                       const std::string& dataTableNameInType, const std::string& dataTableAssetName,
                       int32_t priority = 0, std::any userData = {});
    template <class T>
    void LoadDataTable(const std::string& dataTableName, const std::string& dataTableAssetName,
                       int32_t priority = 0, std::any userData = {}) {
        Korvane::DataTable::DataRowTypes::Register<T>();
        LoadDataTable(&T::StaticType(), dataTableName, std::string(), dataTableAssetName, priority,
                      std::move(userData));
    }

    Manager::Table CreateDataTable(const Korvane::Type* dataRowType, std::string_view name,
                                   const std::any& dataTableData) {
        return m_Manager->CreateDataTable(dataRowType, name, dataTableData);
    }
};

}  // namespace Kit

#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/IResourceManager.h"
#include "framework/core/KorvaneDataSegment.h"
#include "framework/core/KorvaneEventArgs.h"
#include "framework/core/Type.h"
#include "framework/data/DataTable.h"
#include "framework/data/LoadEventArgs.h"

namespace Korvane::DataTable {

KORVANE_LOAD_EVENT_ARGS(DataTable, DataTableAssetName)

// Cuts table data into rows; usually has the table created through the
// module's CreateDataTable when a file has loaded.
class IDataTableHelper {
public:
    virtual ~IDataTableHelper() = default;
    virtual bool LoadDataTable(const std::string& dataTableAssetName, const std::any& dataTableAsset,
                               const std::any& userData) = 0;
    // One segment per row in the order of the data; nothing when the data
    // cannot be cut.
    virtual std::optional<std::vector<KorvaneDataSegment>> GetDataRowSegments(
        const std::any& dataTableData) = 0;
    // What every row's ParseDataRow receives; empty for none.
    virtual std::any GetDataTableUserData(const std::any& dataTableData) = 0;
    virtual void ReleaseDataTableAsset(const std::any& dataTableAsset) = 0;
};

// The game's data tables, each stored under its row class and name. Tables
// are shared: a caller may keep one after the module destroyed it, and then
// sees no rows. Main thread only.
//
// A row class given as a type descriptor must implement IDataRow ("Data row
// type is invalid.", "Data row type '{0}' is invalid.") and be known to
// DataRowTypes (any typed operation on it, or DataRowTypes::Register<T>()).
class IDataTableManager : public virtual Object {
    KORVANE_INTERFACE(IDataTableManager)
public:
    using Table = std::shared_ptr<DataTableBase>;
    template <class T>
    using TableOf = std::shared_ptr<IDataTable<T>>;

    virtual int32_t Count() const = 0;

    virtual KorvaneEvent<LoadDataTableSuccessEventArgs>& LoadDataTableSuccess() = 0;
    virtual KorvaneEvent<LoadDataTableFailureEventArgs>& LoadDataTableFailure() = 0;
    virtual KorvaneEvent<LoadDataTableUpdateEventArgs>& LoadDataTableUpdate() = 0;
    virtual KorvaneEvent<LoadDataTableDependencyAssetEventArgs>& LoadDataTableDependencyAsset() = 0;

    // Neither is owned; both must outlive their use by the module.
    virtual void SetResourceManager(Resource::IResourceManager* resourceManager) = 0;
    virtual void SetDataTableHelper(IDataTableHelper* dataTableHelper) = 0;

    void LoadDataTable(const std::string& dataTableAssetName) {
        LoadDataTable(dataTableAssetName, 0, std::any());
    }
    void LoadDataTable(const std::string& dataTableAssetName, int32_t priority) {
        LoadDataTable(dataTableAssetName, priority, std::any());
    }
    void LoadDataTable(const std::string& dataTableAssetName, const std::any& userData) {
        LoadDataTable(dataTableAssetName, 0, userData);
    }
    virtual void LoadDataTable(const std::string& dataTableAssetName, int32_t priority,
                               const std::any& userData) = 0;

    template <class T>
    bool HasDataTable(std::string_view name = {}) const {
        return InternalGetDataTable(TypeOf<T>(), name) != nullptr;
    }
    virtual bool HasDataTable(const Type* dataRowType, std::string_view name = {}) const = 0;

    template <class T>
    TableOf<T> GetDataTable(std::string_view name = {}) const {
        return Typed<T>(InternalGetDataTable(TypeOf<T>(), name));
    }
    virtual Table GetDataTable(const Type* dataRowType, std::string_view name = {}) const = 0;

    virtual std::vector<Table> GetAllDataTables() const = 0;
    virtual void GetAllDataTables(std::vector<Table>* results) const = 0;

    template <class T>
    TableOf<T> CreateDataTable(const std::any& dataTableData) {
        return CreateDataTable<T>(std::string_view(), dataTableData);
    }
    template <class T>
    TableOf<T> CreateDataTable(std::string_view name, const std::any& dataTableData) {
        DataRowTypes::Register<T>();
        return Typed<T>(InternalCreateDataTable(TypeOf<T>(), name, dataTableData));
    }
    Table CreateDataTable(const Type* dataRowType, const std::any& dataTableData) {
        return CreateDataTable(dataRowType, std::string_view(), dataTableData);
    }
    virtual Table CreateDataTable(const Type* dataRowType, std::string_view name,
                                  const std::any& dataTableData) = 0;

    template <class T>
    bool DestroyDataTable(std::string_view name = {}) {
        return InternalDestroyDataTable(TypeOf<T>(), name, nullptr);
    }
    virtual bool DestroyDataTable(const Type* dataRowType, std::string_view name = {}) = 0;
    // Destroys that very table: false when it is no longer the one stored
    // under its class and name. "Data table is invalid." for none.
    template <class T>
    bool DestroyDataTable(const TableOf<T>& dataTable) {
        return DestroyDataTable(std::dynamic_pointer_cast<DataTableBase>(dataTable));
    }
    virtual bool DestroyDataTable(const Table& dataTable) = 0;

protected:
    virtual Table InternalGetDataTable(const Type& dataRowType, std::string_view name) const = 0;
    virtual Table InternalCreateDataTable(const Type& dataRowType, std::string_view name,
                                          const std::any& dataTableData) = 0;
    // With `only`, destroys the stored table only when it is that table.
    virtual bool InternalDestroyDataTable(const Type& dataRowType, std::string_view name,
                                          const DataTableBase* only) = 0;

private:
    template <class T>
    static TableOf<T> Typed(const Table& table) {
        return std::dynamic_pointer_cast<IDataTable<T>>(table);
    }
};

}  // namespace Korvane::DataTable

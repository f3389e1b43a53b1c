/*
 * Stores the game's data tables and answers lookups by row class and name, while m_Loader handles
 * asset loading and its events. A load goes through m_Loader, which reaches the helper by way of
 * the private hooks below; the helper then usually calls CreateDataTable to cut the data and store
 * the table. Public methods taking a descriptor pointer check it first and then share the Internal
 * methods with the typed templates of the interface.
 */
#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <unordered_map>
#include <vector>

#include "framework/core/KorvaneModule.h"
#include "framework/core/TypeNamePair.h"
#include "framework/data/IDataTableManager.h"
#include "framework/data/LoadPattern.h"

namespace Korvane::DataTable {

// The module behind IDataTableManager; only KorvaneEntry makes it.
class DataTableManager final : public KorvaneModule, public IDataTableManager {
    KORVANE_CLASS(DataTableManager)
public:
    DataTableManager();

    int32_t Count() const override { return static_cast<int32_t>(m_DataTables.size()); }

    // The four event accessors hand out the loader's own events by reference, so a handler added
    // here is attached directly to m_Loader.
    KorvaneEvent<LoadDataTableSuccessEventArgs>& LoadDataTableSuccess() override {
        return m_Loader.SuccessEvent();
    }
    KorvaneEvent<LoadDataTableFailureEventArgs>& LoadDataTableFailure() override {
        return m_Loader.FailureEvent();
    }
    KorvaneEvent<LoadDataTableUpdateEventArgs>& LoadDataTableUpdate() override {
        return m_Loader.UpdateEvent();
    }
    KorvaneEvent<LoadDataTableDependencyAssetEventArgs>& LoadDataTableDependencyAsset() override {
        return m_Loader.DependencyAssetEvent();
    }

    void SetResourceManager(Resource::IResourceManager* resourceManager) override {
        m_Loader.SetResourceManager(resourceManager);
    }
    void SetDataTableHelper(IDataTableHelper* dataTableHelper) override;

    using IDataTableManager::LoadDataTable;
    // The using line above keeps the shorter overloads of the interface visible, which this
    // override would otherwise hide. They arrive here with priority 0 or empty user data filled
    // in.
    void LoadDataTable(const std::string& dataTableAssetName, int32_t priority,
                       const std::any& userData) override {
        m_Loader.Load(dataTableAssetName, priority, userData);
    }

    using IDataTableManager::HasDataTable;
    bool HasDataTable(const Type* dataRowType, std::string_view name) const override;
    using IDataTableManager::GetDataTable;
    Table GetDataTable(const Type* dataRowType, std::string_view name) const override;
    // Returns a copy, so a caller can destroy tables while walking the result.
    std::vector<Table> GetAllDataTables() const override { return m_Order; }
    void GetAllDataTables(std::vector<Table>* results) const override;
    using IDataTableManager::CreateDataTable;
    Table CreateDataTable(const Type* dataRowType, std::string_view name,
                          const std::any& dataTableData) override;
    using IDataTableManager::DestroyDataTable;
    bool DestroyDataTable(const Type* dataRowType, std::string_view name) override;
    bool DestroyDataTable(const Table& dataTable) override;

protected:
    void Update(float, float) override {}
    // Empties every table (holders see no rows) and forgets them.
    void Shutdown() override;

    // The three Internal methods take a descriptor by reference and don't check it, so a caller
    // holding a pointer goes through CheckDataRowType first.
    Table InternalGetDataTable(const Type& dataRowType, std::string_view name) const override;
    Table InternalCreateDataTable(const Type& dataRowType, std::string_view name,
                                  const std::any& dataTableData) override;
    bool InternalDestroyDataTable(const Type& dataRowType, std::string_view name,
                                  const DataTableBase* only) override;

private:
    template <class, class, class, class, class>
    friend class Korvane::LoadPattern;

    static const Type& CheckDataRowType(const Type* dataRowType);
    // Copies the name, so a stored key doesn't depend on the caller's view. An empty name is a key
    // like others: a class can have one unnamed table beside its named ones.
    static TypeNamePair Key(const Type& dataRowType, std::string_view name) {
        return TypeNamePair(&dataRowType, std::string(name));
    }
    // Throws when the helper gives no segments or a row is refused; the table may then be partly
    // filled and must not be stored.
    void Fill(DataTableBase& dataTable, const std::any& dataTableData);

    bool HasHelper() const noexcept { return m_DataTableHelper != nullptr; }
    // Uses the helper without a null test, as does ReleaseWithHelper, so HasHelper must be true
    // before either is called.
    bool LoadWithHelper(const std::string& assetName, const std::any& asset, const std::any& userData) {
        return m_DataTableHelper->LoadDataTable(assetName, asset, userData);
    }
    void ReleaseWithHelper(const std::any& asset) { m_DataTableHelper->ReleaseDataTableAsset(asset); }

    // Has no dependable iteration order, which is why listing and shutdown go through m_Order
    // instead.
    std::unordered_map<TypeNamePair, Table> m_DataTables;
    // The stored tables in the order they were stored.
    std::vector<Table> m_Order;
    IDataTableHelper* m_DataTableHelper = nullptr;
    // Declared last, so the other members exist before it receives the manager in the constructor,
    // and it is destroyed before them.
    LoadPattern<DataTableManager, LoadDataTableSuccessEventArgs, LoadDataTableFailureEventArgs,
                LoadDataTableUpdateEventArgs, LoadDataTableDependencyAssetEventArgs>
        m_Loader;
};

}  // namespace Korvane::DataTable

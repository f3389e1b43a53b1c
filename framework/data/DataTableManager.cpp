/*
 * Builds data tables from raw data and keeps each one under its row class and name. Creation takes
 * the factory registered for the row class, has the helper cut the data into segments, and fills
 * the table before storing it. A stored table sits both in m_DataTables, for lookup, and in
 * m_Order, for listing, so creating and destroying change the two together. A helper must be set
 * before the first table is created, and the row class must already be registered.
 */
#include "framework/data/DataTableManager.h"

#include <algorithm>
#include <map>

#include "framework/core/KorvaneException.h"
#include "framework/core/Utility.h"

namespace Korvane::DataTable {

KORVANE_DEFINE_INTERFACE(IDataRow, "Korvane.DataTable.IDataRow")
KORVANE_DEFINE_INTERFACE(IDataTableManager, "Korvane.DataTable.IDataTableManager")
KORVANE_DEFINE_CLASS(DataTableManager, "Korvane.DataTable.DataTableManager", KorvaneModule, IDataTableManager)
KORVANE_DEFINE_LOAD_EVENT_ARGS(DataTable, "Korvane.DataTable")

namespace {

// Matched to the parts of LoadTexts by position, so the order of these lines matters as much as
// their wording.
const LoadTexts kTexts{
    "Data table helper is invalid.",
    "You must set data table helper first.",
    "Data table asset '{0}' is not exist.",
    "Load data table failure in helper, asset name '{0}'.",
    "Load data table failure, asset name '{0}', status '{1}', error message '{2}'.",
};

// Built on the first call and never deleted, so it can be used during static initialization and
// destruction in any order. Keys are descriptor addresses: a row class is found by identity, not
// by its name.
std::map<const Type*, DataRowTypes::Factory>& Factories() {
    static auto* factories = new std::map<const Type*, DataRowTypes::Factory>;
    return *factories;
}

}  // namespace

namespace Detail {
void ThrowRowsChanged() {
    throw InvalidOperationError("Collection was modified; enumeration operation may not execute.");
}
}  // namespace Detail

// Registering a row class again replaces its earlier factory.
void DataRowTypes::Add(const Type& dataRowType, Factory factory) {
    Factories()[&dataRowType] = factory;
}

// A null result means the class was never registered; InternalCreateDataTable turns that into an
// exception.
DataRowTypes::Factory DataRowTypes::Find(const Type& dataRowType) {
    const auto it = Factories().find(&dataRowType);
    return it == Factories().end() ? nullptr : it->second;
}

DataTableManager::DataTableManager() : m_Loader(*this, kTexts) {}

// The check runs first, so if it throws, the previous helper stays in place.
void DataTableManager::SetDataTableHelper(IDataTableHelper* dataTableHelper) {
    m_Loader.CheckHelper(dataTableHelper);
    m_DataTableHelper = dataTableHelper;
}

// Guards the calls that take a descriptor pointer. The typed templates of the interface pass
// TypeOf<T>() straight to the Internal methods and don't come through here.
const Type& DataTableManager::CheckDataRowType(const Type* dataRowType) {
    if (!dataRowType) throw KorvaneException("Data row type is invalid.");
    if (!dataRowType->IsSubclassOfOrSame(IDataRow::StaticType())) {
        throw KorvaneException(
            Utility::Text::Format("Data row type '{0}' is invalid.", dataRowType->FullName()));
    }
    return *dataRowType;
}

bool DataTableManager::HasDataTable(const Type* dataRowType, std::string_view name) const {
    return InternalGetDataTable(CheckDataRowType(dataRowType), name) != nullptr;
}

DataTableManager::Table DataTableManager::GetDataTable(const Type* dataRowType, std::string_view name) const {
    return InternalGetDataTable(CheckDataRowType(dataRowType), name);
}

DataTableManager::Table DataTableManager::InternalGetDataTable(const Type& dataRowType,
                                                               std::string_view name) const {
    const auto it = m_DataTables.find(Key(dataRowType, name));
    return it == m_DataTables.end() ? nullptr : it->second;
}

// Replaces whatever the vector held with shared pointers to the tables, in the order they were
// stored.
void DataTableManager::GetAllDataTables(std::vector<Table>* results) const {
    if (!results) throw KorvaneException("Results is invalid.");
    *results = m_Order;
}

DataTableManager::Table DataTableManager::CreateDataTable(const Type* dataRowType, std::string_view name,
                                                          const std::any& dataTableData) {
    return InternalCreateDataTable(CheckDataRowType(dataRowType), name, dataTableData);
}

DataTableManager::Table DataTableManager::InternalCreateDataTable(const Type& dataRowType,
                                                                  std::string_view name,
                                                                  const std::any& dataTableData) {
    TypeNamePair key = Key(dataRowType, name);
    // Refused before anything is built, so the table already stored keeps its rows.
    if (m_DataTables.contains(key)) {
        throw KorvaneException(Utility::Text::Format("Already exist data table '{0}'.", key.ToString()));
    }
    const DataRowTypes::Factory factory = DataRowTypes::Find(dataRowType);
    if (!factory) {
        throw KorvaneException(
            Utility::Text::Format("Can not create data table of type '{0}'.", dataRowType.FullName()));
    }
    // The new table is stored only once Fill has returned. If the helper fails or a row is
    // refused, the exception leaves here with m_DataTables and m_Order untouched, and the same
    // class and name can be tried again.
    Table table = factory(name);
    Fill(*table, dataTableData);
    m_DataTables.emplace(std::move(key), table);
    m_Order.push_back(table);
    return table;
}

void DataTableManager::Fill(DataTableBase& dataTable, const std::any& dataTableData) {
    // Both results live outside the lambda because the rows are added after the wrapped helper
    // calls have finished.
    std::optional<std::vector<KorvaneDataSegment>> segments;
    std::any userData;
    RunWrapped(
        [&] {
            if (!m_DataTableHelper) throw InvalidOperationError("You must set data table helper first.");
            segments = m_DataTableHelper->GetDataRowSegments(dataTableData);
            userData = m_DataTableHelper->GetDataTableUserData(dataTableData);
        },
        [](const std::string& error) {
            return Utility::Text::Format("Can not get data row segments with exception '{0}'.", error);
        });
    // No value means the data could not be cut and is an error; an empty vector is a valid result
    // and goes on to AddDataRows with no rows.
    if (!segments) throw KorvaneException("Data row segments is invalid.");
    dataTable.Reserve(segments->size());
    bool added = false;
    try {
        added = dataTable.AddDataRows(*segments, userData);
    } catch (...) {
        // Segments are released on the throwing path too, and only after AddDataRows has stopped
        // reading them. The bare throw then passes the same exception on.
        KorvaneDataSegment::ReleaseAll(*segments);
        throw;
    }
    // Comes before the test of added, so a refused row releases the segments as well.
    KorvaneDataSegment::ReleaseAll(*segments);
    if (!added) throw KorvaneException("Add data row failure.");
}

bool DataTableManager::DestroyDataTable(const Type* dataRowType, std::string_view name) {
    return InternalDestroyDataTable(CheckDataRowType(dataRowType), name, nullptr);
}

bool DataTableManager::DestroyDataTable(const Table& dataTable) {
    if (!dataTable) throw KorvaneException("Data table is invalid.");
    return InternalDestroyDataTable(dataTable->Type(), dataTable->Name(), dataTable.get());
}

bool DataTableManager::InternalDestroyDataTable(const Type& dataRowType, std::string_view name,
                                                const DataTableBase* only) {
    const auto it = m_DataTables.find(Key(dataRowType, name));
    // With a table given, the stored one must be the same object. If A was destroyed and B was
    // then created under the same class and name, destroying A finds B, sees another address and
    // returns false, leaving B alone.
    if (it == m_DataTables.end() || (only && it->second.get() != only)) return false;
    // This copy keeps the table alive past the map erase, which ends it->second, and is what the
    // search in m_Order compares with.
    Table table = it->second;
    table->Shutdown();
    m_DataTables.erase(it);
    // The search must succeed, as erasing end() is undefined; it does so because a table is added
    // to and removed from both containers together. The remaining tables keep their order.
    m_Order.erase(std::find(m_Order.begin(), m_Order.end(), table));
    return true;
}

void DataTableManager::Shutdown() {
    // Emptying comes before clearing, since callers may still share the tables and clearing alone
    // would leave them their rows. The helper stays set.
    for (const Table& table : m_Order) table->Shutdown();
    m_DataTables.clear();
    m_Order.clear();
}

}  // namespace Korvane::DataTable

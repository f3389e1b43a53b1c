/*
 * Carries a data-table load from the component's call to the finished table. LoadDataTable on the
 * component packs the row class, both names and the user data into a record that travels as the
 * load's user data. DataTableHelperBase takes that record apart again, and DefaultDataTableHelper
 * brings the asset into text or byte form and has the component create the table. Splitting the
 * data into row segments is left to DataTableFile.
 */
#include "framework/core/KorvaneLog.h"
#include "framework/data/DataTableFile.h"
#include "platform/kit/DataHelperSupport.h"
#include "platform/kit/DefaultDataTableHelper.h"

namespace Kit {

KORVANE_DEFINE_CLASS(LoadDataTableInfo, "Kit.LoadDataTableInfo", LoadDataInfo)
KORVANE_DEFINE_CLASS(DataRowBase, "Kit.DataRowBase", Korvane::DataTable::IDataRow)

std::shared_ptr<LoadDataTableInfo> LoadDataTableInfo::Create(const Korvane::Type* dataRowType,
                                                             std::string dataTableName,
                                                             std::string dataTableNameInType,
                                                             std::any userData) {
    // The base's template sets only the name and the user data; the two fields of this class are
    // filled in afterwards.
    auto info = LoadDataInfo::Create<LoadDataTableInfo>(std::move(dataTableName), std::move(userData));
    info->m_DataRowType = dataRowType;
    info->m_DataTableNameInType = std::move(dataTableNameInType);
    return info;
}

// Resets this class's own fields along with the base's. A field added to the record must be reset
// here too, or a reused record would still hold the value of an earlier load.
void LoadDataTableInfo::Clear() {
    LoadDataInfo::Clear();
    m_DataRowType = nullptr;
    m_DataTableNameInType.clear();
}

// Runs before the LoadFailure event is raised, so the warning is logged even when nobody
// subscribes.
void DataTableService::OnFailure(const DataLoadFailure& failure) {
    Korvane::KorvaneLog::Warning("Load data table failure, asset name '{0}', error message '{1}'.",
                                 failure.assetName, failure.errorMessage);
}

void DataTableComponent::LoadDataTable(const Korvane::Type* dataRowType, const std::string& dataTableName,
                                       const std::string& dataTableNameInType,
                                       const std::string& dataTableAssetName, int32_t priority,
                                       std::any userData) {
    if (!dataRowType) {
        Korvane::KorvaneLog::Error("Data row type is invalid.");
        return;
    }
    if (dataTableName.empty()) {
        Korvane::KorvaneLog::Error("Data table name is invalid.");
        return;
    }
    StartLoad(LoadDataTableInfo::Create(dataRowType, dataTableName, dataTableNameInType, std::move(userData)),
              dataTableAssetName, priority);
}

bool DataTableHelperBase::LoadDataTable(const std::string& dataTableAssetName, const std::any& dataTableAsset,
                                        const std::any& userData) {
    // The cast inside RecordIn needs exactly a shared pointer to LoadDataTableInfo. A load started
    // on the module with other user data therefore gives null and ends in the exception.
    const LoadDataTableInfo* info = RecordIn<LoadDataTableInfo>(userData);
    if (!info) throw Korvane::KorvaneException("Load data table info is invalid.");
    // Passes on the caller's own user data, taken out of the record, and not the record itself.
    return LoadDataTable(info->DataRowType(), info->DataTableName(), info->DataTableNameInType(),
                         dataTableAssetName, dataTableAsset, info->UserData());
}

void DefaultDataTableHelper::Start() {
    // Either pointer may stay null after this. The methods that use them check for that and throw,
    // so a missing component shows up at its first use and not at start.
    m_DataTableComponent = KitComponent::Find<DataTableComponent>();
    if (m_DataTableComponent) m_ResourceComponent = KitComponent::Find<ResourceComponent>("Data");
}

bool DefaultDataTableHelper::LoadDataTable(const Korvane::Type* dataRowType, const std::string& dataTableName,
                                           const std::string& dataTableNameInType,
                                           const std::string& dataTableAssetName,
                                           const std::any& dataTableAsset, const std::any&) {
    if (!dataRowType) {
        Korvane::KorvaneLog::Warning("Data row type is invalid.");
        return false;
    }
    // The asset name decides the form: bytes loaded as "items.txt" are decoded to text, while the
    // same bytes as "items.bytes" stay bytes. An empty result means that the asset was neither
    // text nor bytes.
    const std::any data = DataAssetContent(dataTableAssetName, dataTableAsset);
    if (!data.has_value()) {
        Korvane::KorvaneLog::Warning("Data table object '{0}' is invalid.", dataTableName);
        return false;
    }
    if (!m_DataTableComponent) throw Korvane::KorvaneException("Data table component is invalid.");
    // The table is created under its name within the row class; dataTableName only labels the load
    // and its messages. Two loads of one row class thus need different names in type to ask for
    // different tables.
    m_DataTableComponent->CreateDataTable(dataRowType, dataTableNameInType, data);
    return true;
}

std::optional<std::vector<Korvane::KorvaneDataSegment>> DefaultDataTableHelper::GetDataRowSegments(
    const std::any& dataTableData) {
    return Korvane::DataTable::DataTableFile::GetDataRowSegments(dataTableData);
}

std::any DefaultDataTableHelper::GetDataTableUserData(const std::any& dataTableData) {
    return Korvane::DataTable::DataTableFile::GetDataTableUserData(dataTableData);
}

void DefaultDataTableHelper::ReleaseDataTableAsset(const std::any& dataTableAsset) {
    // Depends on Start having found both the data-table component and the "Data" resource
    // component, since the second is looked up only when the first exists.
    if (!m_ResourceComponent) throw Korvane::KorvaneException("Resource component is invalid.");
    m_ResourceComponent->UnloadAsset(dataTableAsset);
}

// Fallback for row classes that do not override this overload: the row is refused with a warning
// and its segment is left unread.
bool DataRowBase::ParseDataRow(const Korvane::KorvaneDataSegment&, const std::any&) {
    Korvane::KorvaneLog::Warning("Not implemented ParseDataRow.");
    return false;
}

}  // namespace Kit

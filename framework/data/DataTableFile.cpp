#include "framework/data/DataTableFile.h"

#include "framework/core/KorvaneLog.h"
#include "framework/version_lists/ByteStream.h"

namespace Korvane::DataTable::DataTableFile {

const StringTable& EmptyStringArray() {
    static const StringTable empty = std::make_shared<const std::vector<std::string>>();
    return empty;
}

StringTable ReadStringTable(std::span<const uint8_t> bytes) {
    DataFile::Cursor cursor(bytes);
    cursor.Seek(cursor.ReadInt32());
    const int32_t count = cursor.Read7BitEncodedInt32();
    if (count <= 0) return EmptyStringArray();
    // Every string takes at least its length byte.
    if (static_cast<size_t>(count) > cursor.Remaining()) throw Engine::IO::EndOfStreamException();
    auto strings = std::make_shared<std::vector<std::string>>();
    strings->reserve(static_cast<size_t>(count));
    std::string scratch;
    for (int32_t i = 0; i < count; ++i) strings->emplace_back(cursor.ReadString(scratch));
    return strings;
}

std::optional<std::vector<KorvaneDataSegment>> GetDataRowSegments(const std::any& dataTableData) {
    try {
        if (DataFile::SharedText text = DataFile::SharedTextOf(dataTableData)) {
            std::vector<KorvaneDataSegment> segments;
            ForEachTextRow(
                *text, [&](int32_t offset, int32_t length) { segments.emplace_back(text, offset, length); });
            return segments;
        }
        if (DataFile::SharedBytes bytes = DataFile::SharedBytesOf(dataTableData)) {
            return BinaryRows(*bytes, [&](int32_t offset, int32_t length) {
                // The segment refuses a length below 1 and a row past the end.
                return KorvaneDataSegment(bytes, offset, length);
            });
        }
        KorvaneLog::Warning("Can not get data row segments which type '{0}' is invalid.",
                            DataFile::TypeNameOf(dataTableData));
    } catch (...) {
        KorvaneLog::Warning("Can not get data row segments with exception '{0}'.",
                            ExceptionText(std::current_exception()));
    }
    return std::nullopt;
}

std::any GetDataTableUserData(const std::any& dataTableData) {
    try {
        if (DataFile::TextOf(dataTableData)) return {};
        if (auto bytes = DataFile::BytesOf(dataTableData)) return ReadStringTable(*bytes);
        KorvaneLog::Warning("Can not get data table user data which type '{0}' is invalid.",
                            DataFile::TypeNameOf(dataTableData));
    } catch (...) {
        KorvaneLog::Warning("Can not get data table user data with exception '{0}'.",
                            ExceptionText(std::current_exception()));
    }
    return {};
}

}  // namespace Korvane::DataTable::DataTableFile

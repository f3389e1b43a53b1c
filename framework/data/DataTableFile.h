#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/KorvaneDataSegment.h"
#include "framework/core/KorvaneException.h"
#include "framework/data/DataFile.h"

// Data-table files: the text form (one row per line) and the binary form
// (string-table offset, row index, rows, string table). Rows are cut out as
// (offset, length) slices; what a row holds is its row class's business.
namespace Korvane::DataTable::DataTableFile {

using StringTable = std::shared_ptr<const std::vector<std::string>>;

// The one shared string table of every binary file without strings.
const StringTable& EmptyStringArray();

// Calls `row(offset, length)` for every line of the text that is not empty
// and does not start with "#", in order. Line breaks are CR, LF and CR LF;
// offsets and lengths count bytes.
template <class Row>
void ForEachTextRow(std::string_view text, Row&& row) {
    size_t position = 0;
    while (position < text.size()) {
        const size_t end = DataFile::FindLineBreak(text, position);
        if (end > position && text[position] != '#') {
            row(static_cast<int32_t>(position), static_cast<int32_t>(end - position));
        }
        position = end + 1;
    }
}

// Reads the row index of a binary table and returns make(offset, length) for
// every row in file order. `make` refuses a length below 1. Throws
// "Verification failure." when the rows do not end exactly at the string
// table, and for a count, length or number cut off by the end of the data.
template <class Make>
auto BinaryRows(std::span<const uint8_t> bytes, Make&& make) {
    DataFile::Cursor cursor(bytes);
    const int32_t stringTableOffset = cursor.ReadInt32();
    // Each row takes a length byte and at least one row byte.
    const int32_t rowCount = cursor.ReadCount(2);
    std::vector<decltype(make(int32_t{}, int32_t{}))> rows;
    rows.reserve(static_cast<size_t>(rowCount));
    for (int32_t i = 0; i < rowCount; ++i) {
        const int32_t length = cursor.Read7BitEncodedInt32();
        rows.push_back(make(static_cast<int32_t>(cursor.Position()), length));
        cursor.Skip(length);
    }
    if (static_cast<int64_t>(cursor.Position()) != stringTableOffset)
        throw KorvaneException("Verification failure.");
    return rows;
}

// The default data-table helper's cutting of table data (a text or a byte
// array): one segment per row over the shared data, or nothing when the data
// cannot be cut. Bad data is a warning through KorvaneLog, never a throw.
std::optional<std::vector<KorvaneDataSegment>> GetDataRowSegments(const std::any& dataTableData);
// The string table of binary table data; nothing for text, and nothing with
// a warning when it cannot be read.
std::any GetDataTableUserData(const std::any& dataTableData);

// The string table of a binary table: the strings at the offset that the
// file's first four bytes give. Throws for an offset outside the data or a
// string cut off.
StringTable ReadStringTable(std::span<const uint8_t> bytes);

}  // namespace Korvane::DataTable::DataTableFile

// Data-table files as the default helper cuts them: the first byte picks the
// form (even: binary, odd: text) and the rest is the file. Every segment is
// read back through its view, and so is every string of the string table.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/data/DataTableFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvane;
    if (size == 0) return 0;
    std::any file = data[0] % 2 == 0
                        ? std::any(std::make_shared<const std::vector<uint8_t>>(data + 1, data + size))
                        : std::any(std::make_shared<const std::string>(
                              reinterpret_cast<const char*>(data) + 1, size - 1));
    size_t total = 0;
    if (auto segments = DataTable::DataTableFile::GetDataRowSegments(file)) {
        for (const KorvaneDataSegment& segment : *segments)
            total += segment.IsText() ? segment.TextView().size() : segment.BytesView().size();
    }
    const std::any userData = DataTable::DataTableFile::GetDataTableUserData(file);
    if (const auto* strings = std::any_cast<DataTable::DataTableFile::StringTable>(&userData)) {
        for (std::string_view text : **strings) total += text.empty() ? 0 : 1;
    }
    return total > size ? 1 : 0;
}

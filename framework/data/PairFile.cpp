/*
 * Cuts a line at its tabs without copying, so the results are valid only while the line's text is.
 */
#include "framework/data/PairFile.h"

namespace Korvane::PairFile {

bool SplitColumns(std::string_view line, std::string_view& name, std::string_view& value) noexcept {
    std::string_view columns[ColumnCount];
    size_t start = 0;
    for (int32_t i = 0; i < ColumnCount; ++i) {
        const size_t tab = line.find('\t', start);
        // Only the last column may lack a tab: three columns fail at i = 2, five at i = 3.
        if ((tab == std::string_view::npos) != (i == ColumnCount - 1)) return false;
        columns[i] = line.substr(start, tab == std::string_view::npos ? tab : tab - start);
        start = tab + 1;
    }
    name = columns[1];
    value = columns[3];
    return true;
}

}  // namespace Korvane::PairFile

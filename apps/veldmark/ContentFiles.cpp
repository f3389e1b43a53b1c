/*
 * Turns a request path into a file of the served tree in two stages: the text is checked segment
 * by segment, then the resolved path is compared with the resolved root, which catches links
 * leading outside. A refusal or file system error gives nullopt.
 */
#include "apps/veldmark/ContentFiles.h"

#include <algorithm>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

std::optional<fs::path> ContentFileBelow(const fs::path& tree, std::string_view path) {
    fs::path file = tree;
    size_t start = 0;
    while (start < path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view segment = path.substr(start, slash - start);
        start = slash + 1;
        if (segment.empty()) continue;
        if (segment == "." || segment == ".." || segment.find('\0') != std::string_view::npos ||
            segment.find('\\') != std::string_view::npos)
            return std::nullopt;
        file /= std::string(segment);
    }
    std::error_code error;
    const fs::path real = fs::canonical(file, error);
    if (error || !fs::is_regular_file(real, error)) return std::nullopt;
    const fs::path root = fs::canonical(tree, error);
    if (error) return std::nullopt;
    // Compares whole path components, so /srv/content2 does not count as below /srv/content.
    const auto [rootEnd, realAt] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    if (rootEnd != root.end()) return std::nullopt;
    return real;
}

#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// The regular file below `tree` that a request path (as received, below the
// served prefix) names. Empty segments (doubled slashes) are skipped, as
// static servers merge them; "." and ".." segments, backslashes, NUL and
// anything that leads outside the tree (also through a link) name none.
std::optional<std::filesystem::path> ContentFileBelow(const std::filesystem::path& tree,
                                                      std::string_view path);

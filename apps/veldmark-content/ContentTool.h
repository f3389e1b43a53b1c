#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ContentBuild {

inline constexpr int ExitSuccess = 0;
inline constexpr int ExitFailure = 1;  // a refused input or a failed step
inline constexpr int ExitUsage = 2;    // bad command line

// Runs `veldmark-content` with the arguments after the program name. Never throws.
int RunContentTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) noexcept;

}  // namespace ContentBuild

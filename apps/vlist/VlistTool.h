#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace Vlist {

// Exit codes of the tool.
inline constexpr int ExitSuccess = 0;
inline constexpr int ExitFailure = 1;  // reading or writing failed
inline constexpr int ExitUsage = 2;    // bad command line or bad JSON

// Runs `vlist` with the arguments after the program name. Never throws.
int RunVlist(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) noexcept;

}  // namespace Vlist

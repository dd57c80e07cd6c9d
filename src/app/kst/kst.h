// kst, the command-line companion for Kestrand data files: one program with
// subcommands. Exit codes: 0 done, 1 the operation failed (the driver's error code and
// text on standard error), 2 the command line is wrong.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kestrand::kst {

inline constexpr const char* kVersion = "1.0";

// `args` without the program's name.
int runKst(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kestrand::kst

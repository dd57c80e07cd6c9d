// kst, the command-line companion for Kestrand data files: one program with
// subcommands. Exit codes: 0 done, 1 the operation failed (the driver's error code and
// text on standard error), 2 the command line is wrong.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kestrand::kst {

inline constexpr const char* kVersion = "1.0";

// Which of the outputs are terminals: the progress of long work is shown on standard
// error only when it is one (and not over records written to the same terminal).
struct Terminals {
  bool out = false;
  bool err = false;
};

// `args` without the program's name.
int runKst(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Terminals terminals = {});

}  // namespace kestrand::kst

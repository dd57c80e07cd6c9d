// kst: the command-line companion for Kestrand data files (see kst.h).
#include <unistd.h>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/kst/command.h"
#include "app/kst/kst.h"
#include "app/kst/progress_bar.h"

// Passes the arguments after the program name to runKst, along with which outputs are terminals.
// Exceptions that escape it are reported on standard error and exit with kExitFailed.
int main(int argc, char** argv) {
  try {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const kestrand::kst::Terminals terminals{::isatty(STDOUT_FILENO) == 1, kestrand::kst::standardErrorIsTerminal()};
    const int code = kestrand::kst::runKst(args, std::cout, std::cerr, terminals);
    // A write failure on standard output only shows after the flush, and it overrides the
    // command's own exit code.
    std::cout.flush();
    if (!std::cout) {
      std::cerr << "kst: standard output could not be written\n";
      return kestrand::kst::kExitFailed;
    }
    return code;
  } catch (const std::exception& failure) {
    std::cerr << "kst: " << failure.what() << "\n";
  } catch (...) {
    std::cerr << "kst: failed\n";
  }
  return kestrand::kst::kExitFailed;
}

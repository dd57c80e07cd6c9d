// kst count FILE TABLE: the number of records of one table.
#include <ostream>

#include "app/kst/command.h"
#include "app/kst/opened_table.h"

namespace kestrand::kst {

namespace {

int runCount(const Options& options, Io& io) {
  OpenedTable table;
  if (int code = openForReading(options, io, options.positional[0], options.positional[1], table)) return code;
  uint32_t count = 0;
  if (DriverFailure failure = table.recordCount(count)) {
    return reportFailure(io, options.positional[0] + ": " + options.positional[1], failure);
  }
  io.out << count << "\n";
  return kExitDone;
}

}  // namespace

Command countCommand() {
  return {"count", "FILE TABLE", "the number of records of a table", "", {}, 2, 2, runCount};
}

}  // namespace kestrand::kst

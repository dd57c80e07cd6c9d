// kst empty FILE TABLE: every record of a table deleted, the table kept, through the
// driver's EMPTY.
#include "app/kst/command.h"
#include "app/kst/opened_table.h"
#include "app/kst/text_utf8.h"
#include "filelayer/mode_word.h"
#include "filelayer/operation_code.h"

namespace kestrand::kst {

namespace {

int runEmpty(const Options& options, Io& io) {
  const std::string& path = options.positional[0];
  OpenedTable table;
  // EMPTY wants the table open for writing and denying others writing.
  if (int code = openTableOrReport(options, io, path, options.positional[1], table, mode::kRebuildMode)) return code;
  DriverFailure failure = table.operate(opEmpty);
  if (DriverFailure closed = table.close(); !failure) failure = closed;
  if (failure) {
    return reportFailure(io, path + ": " + nameText(table.definition().table), failure);
  }
  return kExitDone;
}

}  // namespace

Command emptyCommand() {
  return {"empty",
          "FILE TABLE",
          "delete every record of a table and keep the table (the driver's EMPTY)",
          "The definition stays; records, key entries, memos and BLOBs go. The table is opened\n"
          "denying others writing: while another program writes to the file, this fails.\n",
          {},
          2,
          2,
          runEmpty};
}

}  // namespace kestrand::kst

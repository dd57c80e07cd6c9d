// kst pack FILE TABLE: every key of a table rebuilt and the file shortened, through the
// driver's PACK.
#include "app/kst/build_progress.h"
#include "app/kst/command.h"
#include "app/kst/opened_table.h"
#include "app/kst/text_utf8.h"
#include "filelayer/mode_word.h"
#include "filelayer/operation_code.h"

namespace kestrand::kst {

namespace {

int runPack(const Options& options, Io& io) {
  const std::string& path = options.positional[0];
  OpenedTable table;
  // Opened with the rebuild mode word, which the command's details say denies others writing while
  // the keys are rebuilt.
  if (int code = openTableOrReport(options, io, path, options.positional[1], table, mode::kRebuildMode)) return code;
  DriverFailure failure;
  {
    ProgressBar bar(io.err, io.terminals.err, "pack " + nameText(table.definition().table), terminalColumns());
    failure = operateShowingProgress(table, bar, opPack);
    if (failure) {
      // On failure the bar is cleared rather than finished, so the error reported below starts on
      // a clean line.
      bar.clear();
    } else {
      bar.finish(0);
    }
  }
  // The close is attempted even after a failed pack; its failure is kept only when the pack itself
  // succeeded, so the first failure is the one reported.
  if (DriverFailure closed = table.close(); !failure) failure = closed;
  if (failure) {
    return reportFailure(io, path + ": " + nameText(table.definition().table), failure);
  }
  return kExitDone;
}

}  // namespace

Command packCommand() {
  return {"pack",
          "FILE TABLE",
          "rebuild a table's keys and shorten the file (the driver's PACK)",
          "Every key that is not an INDEX is built again, then the file is cut after its last\n"
          "used page. The table is opened denying others writing.\n",
          {},
          2,
          2,
          runPack};
}

}  // namespace kestrand::kst

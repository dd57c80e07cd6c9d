// kst remove FILE TABLE [--dry-run]: takes a table out of its data file through the
// driver's REMOVE; the dry run says what would go and changes nothing.
#include <ostream>

#include "app/kst/command.h"
#include "app/kst/opened_table.h"
#include "app/kst/table_operation.h"
#include "app/kst/text_utf8.h"
#include "filelayer/error_texts.h"
#include "filelayer/operation_code.h"
#include "tables/removal_preview.h"

namespace kestrand::kst {

namespace {

// Reads the removal's effects through describeRemoval and only prints them. A preview error is
// turned into a DriverFailure so it is reported the same way as a failure of the real removal.
int dryRun(Io& io, const std::string& path, const std::string& table, const std::string& password) {
  const RemovalPreview preview = describeRemoval(path, table, password);
  if (preview.error != 0) {
    DriverFailure failure{preview.error, errorCodeText(preview.error)};
    // A nonzero report code is appended to the error text, for example "... (report 3)".
    if (preview.report != 0) failure.text += " (report " + std::to_string(preview.report) + ")";
    return reportFileFailure(io, path, nameText(table), failure);
  }
  io.out << "removing " << nameText(preview.tableName) << " (table number " << preview.tableNumber
         << ") would take away " << preview.records() << " records:\n"
         << "  data records: " << preview.dataRecords << "\n"
         << "  key entries: " << preview.keyEntries << "\n"
         << "  memo segments: " << preview.memoSegments << "\n"
         << "  name, locale, counters and definition records: "
         << 1 + preview.localeRecords + preview.countersRecords + preview.definitionBlocks << "\n";
  if (preview.otherRecords != 0) io.out << "  records of no known kind: " << preview.otherRecords << "\n";
  // When it is the file's last table, the whole file would go, so only its size before is printed;
  // otherwise pages and bytes are printed both before and after.
  if (preview.deletesFile) {
    io.out << "it is the file's last table: the file would be deleted (" << preview.fileBytesBefore
           << " bytes, " << preview.pagesBefore << " pages)\n";
  } else {
    io.out << "pages given back: " << preview.pagesGivenBack() << " (" << preview.pagesBefore << " -> "
           << preview.pagesAfter << "), file " << preview.fileBytesBefore << " -> " << preview.fileBytesAfter
           << " bytes\n";
  }
  io.out << "nothing was changed (dry run)\n";
  return kExitDone;
}

int runRemove(const Options& options, Io& io) {
  const std::string& path = options.positional[0];
  std::string table;
  std::string password;
  {
    // The table as stored, found as every subcommand finds it; closed again before
    // the removal, which opens it itself.
    OpenedTable opened;
    // Opening for reading resolves the typed name to the stored one, including the
    // case-insensitive match in openTableOrReport, and checks the password, before anything is
    // removed. The stored name and the password that worked are kept for the removal.
    if (int code = openForReading(options, io, path, options.positional[1], opened)) return code;
    table = opened.definition().table;
    password = opened.password();
  }
  // The dry run returns here, before runOnClosedTable, so the driver's REMOVE is never reached.
  if (options.has("dry-run")) return dryRun(io, path, table, password);
  if (DriverFailure failure = runOnClosedTable(opRemove, path, table, password)) {
    return reportFileFailure(io, path, nameText(table), failure);
  }
  return kExitDone;
}

}  // namespace

Command removeCommand() {
  return {"remove",
          "FILE TABLE [--dry-run]",
          "take a table out of its data file (the driver's REMOVE)",
          "  --dry-run  say what would go (records, key entries, memo segments, the pages given\n"
          "             back) and change nothing\n"
          "Every record of the table goes; when it is the file's last table, the file is deleted.\n",
          {{"dry-run", false}},
          2,
          2,
          runRemove};
}

}  // namespace kestrand::kst

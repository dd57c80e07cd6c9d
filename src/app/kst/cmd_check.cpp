// kst check FILE: the structural check of the data file, then per table what its
// records, keys, memos and counters must say of each other. Read only, deny none: safe
// beside the programs that use the file.
#include <ostream>

#include "app/kst/command.h"
#include "app/kst/text_utf8.h"
#include "filelayer/error_texts.h"
#include "filelayer/error_state.h"
#include "records/table_check.h"
#include "store/store_checker.h"
#include "tables/table_name.h"

namespace kestrand::kst {

namespace {

void listLines(std::ostream& out, const char* kind, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) out << "  " << kind << ": " << nameText(line) << "\n";
}

int runCheck(const Options& options, Io& io) {
  const std::string& path = options.positional[0];
  std::string password;
  if (!passwordOrReport(options, io, path, password)) return kExitFailed;
  std::string completed;
  if (ErrorCode error = completeFilePath(path, kDataFileExtension, completed)) {
    return reportFailure(io, path, {error, errorCodeText(error)});
  }
  const std::string file = resolveDataFilePath(completed);

  // The tables' check opens the file first: a file that is missing or does not open
  // with this password is a failure to check, not a finding.
  const TablesCheck tables = checkTables(file, password);
  if (tables.openError != 0) {
    return reportFileFailure(io, path, "", {tables.openError, errorCodeText(tables.openError)});
  }
  const StoreCheck store = checkDataFile(file, password);

  std::size_t problems = store.problems.size() + tables.problems.size();
  io.out << "structure: " << store.pages << " pages, " << store.levels << " levels, "
         << (store.sound() ? "sound" : "damaged") << "\n";
  listLines(io.out, "problem", store.problems);
  listLines(io.out, "note", store.notes);
  listLines(io.out, "problem", tables.problems);
  for (const TableCheck& table : tables.tables) {
    problems += table.problems.size();
    io.out << "table " << nameText(table.name) << ": " << table.records << " records, "
           << (table.sound() ? "sound" : "damaged") << "\n";
    listLines(io.out, "problem", table.problems);
    listLines(io.out, "note", table.notes);
  }
  if (problems == 0) {
    io.out << "sound\n";
    return kExitDone;
  }
  io.out << problems << (problems == 1 ? " problem" : " problems") << " found\n";
  return kExitFailed;
}

}  // namespace

Command checkCommand() {
  return {"check",
          "FILE",
          "check a data file: its structure, and per table counters, keys, memos and orphans",
          "The structural check reads every page of the record tree (header, regions, page\n"
          "images, key order, levels); then each table is checked: the counters equal the\n"
          "records, every key is complete, in order and holds one entry per record, every\n"
          "memo's and BLOB's segments are whole; records of no named table are orphans.\n"
          "Reads as any reader does (read only, deny none) and never writes.\n"
          "Exit code: 0 when the file is sound, 1 when problems were found (each is listed)\n"
          "or the file could not be checked, 2 when the command line is wrong.\n",
          {},
          1,
          1,
          runCheck};
}

}  // namespace kestrand::kst

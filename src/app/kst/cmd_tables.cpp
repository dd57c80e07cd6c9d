// kst tables FILE [--json]: the tables of a data file with their record counts.
#include <ostream>

#include "app/kst/command.h"
#include "app/kst/json_text.h"
#include "app/kst/opened_table.h"
#include "app/kst/text_utf8.h"

namespace kestrand::kst {

namespace {

// Lists the stored names and counts every table's records before printing anything, so a table
// that cannot be opened fails the command with no partial listing.
int runTables(const Options& options, Io& io) {
  const std::string& path = options.positional[0];
  std::string password;
  if (!passwordOrReport(options, io, path, password)) return kExitFailed;
  std::vector<std::string> names;
  if (DriverFailure failure = listTables(path, password, names)) return reportFileFailure(io, path, "", failure);

  std::vector<uint32_t> counts;
  if (int failed = countRecordsOrReport(io, path, password, names, counts); failed != kExitDone) return failed;
  if (options.has("json")) {
    // Each object goes on its own line after a comma-newline separator. No tables prints "[]";
    // otherwise the closing bracket stands on its own line.
    io.out << "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
      io.out << (i == 0 ? "\n" : ",\n") << "  {\"name\": " << jsonString(nameText(names[i]))
             << ", \"records\": " << counts[i] << "}";
    }
    io.out << (names.empty() ? "]\n" : "\n]\n");
    return kExitDone;
  }
  // Plain output: each stored name as UTF-8, a tab, then its record count.
  for (std::size_t i = 0; i < names.size(); ++i) io.out << nameText(names[i]) << "\t" << counts[i] << "\n";
  return kExitDone;
}

}  // namespace

Command tablesCommand() {
  return {"tables",
          "FILE [--json]",
          "the tables of a data file and their record counts",
          "One line per table, in the order of the names: the name, a tab, the record count.\n"
          "  --json  a JSON array of {\"name\": ..., \"records\": ...} instead\n",
          {{"json", false}},
          1,
          1,
          runTables};
}

}  // namespace kestrand::kst

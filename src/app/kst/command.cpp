/*
 * Holds the helpers the subcommands share: the command table, failure reports written to standard
 * error that return the failure exit code, record counting, and opening a table by the name a user
 * typed. openTableOrReport fetches the password, converts the typed UTF-8 name to Windows-1252 and
 * opens the table. On file-not-found it falls back to a case-insensitive match among the stored
 * names.
 */
#include "app/kst/command.h"

#include <ostream>

#include "app/kst/opened_table.h"
#include "app/kst/password.h"
#include "app/kst/text_utf8.h"
#include "platform/windows_1252.h"

namespace kestrand::kst {

const std::vector<Command>& commands() {
  // Built once, on the first call, as a function-local static and returned by reference; this
  // order is the help order.
  static const std::vector<Command> all = {
      tablesCommand(), countCommand(),  infoCommand(),   schemaCommand(), exportCommand(), toSqliteCommand(),
      checkCommand(),  removeCommand(), copyCommand(),   renameCommand(), emptyCommand(),  packCommand(),
      buildCommand(),  createCommand(), importCommand()};
  return all;
}

int reportFailure(Io& io, const std::string& what, const DriverFailure& failure) {
  io.err << "kst: " << what << ": " << nameText(failure.text) << " (error " << failure.code << ")\n";
  return kExitFailed;
}

int reportFileFailure(Io& io, const std::string& path, const std::string& what, const DriverFailure& failure) {
  std::string where = path + (what.empty() ? "" : ": " + what);
  // An invalid-data-file error on a file that looksEncrypted adds "wrong or missing password" to
  // the location.
  if (failure.code == err::kInvalidDataFile && looksEncrypted(path)) where += ": wrong or missing password";
  return reportFailure(io, where, failure);
}

int countRecordsOrReport(Io& io, const std::string& path, const std::string& password,
                         const std::vector<std::string>& names, std::vector<uint32_t>& counts) {
  // counts is cleared first, so after a failure it holds only the counts of the tables before the
  // one that failed.
  counts.clear();
  for (const std::string& name : names) {
    OpenedTable table;
    if (DriverFailure failure = table.open(path, name, password)) {
      return reportFileFailure(io, path, nameText(name), failure);
    }
    uint32_t count = 0;
    if (DriverFailure failure = table.recordCount(count)) return reportFailure(io, path + ": " + nameText(name), failure);
    counts.push_back(count);
  }
  return kExitDone;
}

int reportProblem(Io& io, const std::string& message) {
  io.err << "kst: " << message << "\n";
  return kExitFailed;
}

bool passwordOrReport(const Options& options, Io& io, const std::string& path, std::string& password) {
  std::string problem;
  if (passwordFor(options, path, password, problem)) return true;
  reportProblem(io, problem);
  return false;
}

int openForReading(const Options& options, Io& io, const std::string& path, const std::string& typedTable,
                   OpenedTable& table) {
  return openTableOrReport(options, io, path, typedTable, table, kReadShared);
}

int openTableOrReport(const Options& options, Io& io, const std::string& path, const std::string& typedTable,
                      OpenedTable& table, uint32_t mode) {
  std::string password;
  if (!passwordOrReport(options, io, path, password)) return kExitFailed;
  std::string stored;
  // typedName fails when the name holds a character Windows-1252 cannot hold; that is reported as
  // a problem, not as a driver failure.
  if (!typedName(typedTable, stored)) {
    return reportProblem(io, "the table name " + typedTable + " holds a character Windows-1252 cannot hold");
  }
  DriverFailure failure = table.open(path, stored, password, mode);
  if (!failure) return kExitDone;
  if (failure.code == err::kFileNotFound) {
    std::vector<std::string> names;
    // listTables gives a DriverFailure that tests false on success, so the fallback runs only when
    // listing works. If listing fails, the original not-found failure is reported below.
    if (!listTables(path, password, names)) {
      // The driver upper-cases only the ASCII letters of a name; a name typed in
      // another case ("café" for CAFÉ) is taken when it matches exactly one table.
      std::vector<std::string> matches;
      for (const std::string& name : names) {
        if (upperCase1252(name) == upperCase1252(stored)) matches.push_back(name);
      }
      // With zero or several matches, "no table NAME" is reported with the original failure. With
      // exactly one, it is opened; if that open fails too, its failure falls through to the report
      // below.
      if (matches.size() == 1) {
        if (!(failure = table.open(path, matches.front(), password, mode))) return kExitDone;
      } else {
        return reportFailure(io, path + ": no table " + typedTable, failure);
      }
    }
  }
  // A not-found failure names only the path; any other failure also names the table as typed.
  return reportFileFailure(io, path, failure.code == err::kFileNotFound ? "" : typedTable, failure);
}

}  // namespace kestrand::kst

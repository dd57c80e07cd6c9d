// What every kst subcommand shares: its description for help and the option parser,
// the exit codes, and the reports of what went wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "app/kst/driver_failure.h"
#include "app/kst/kst.h"
#include "app/kst/options.h"

namespace kestrand::kst {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // the operation failed
inline constexpr int kExitUsage = 2;   // the command line is wrong

struct Io {
  std::ostream& out;
  std::ostream& err;
  Terminals terminals;
};

struct Command {
  const char* name;
  const char* synopsis;  // the arguments, after "kst NAME"
  const char* summary;   // one line for `kst help`
  const char* details;   // the rest of `kst help NAME`
  std::vector<KnownOption> options;
  std::size_t minArguments;
  std::size_t maxArguments;
  int (*run)(const Options& options, Io& io);
};

// Every subcommand, in the order `kst help` lists them.
const std::vector<Command>& commands();

// "kst: WHAT: TEXT (error CODE)" on standard error; the exit code of a failure.
int reportFailure(Io& io, const std::string& what, const DriverFailure& failure);
// A failure to open or list the data file at `path` (`what` adds the table): an
// encrypted file that does not open is said to want another password.
int reportFileFailure(Io& io, const std::string& path, const std::string& what, const DriverFailure& failure);
// "kst: MESSAGE" on standard error; the exit code of a failure.
int reportProblem(Io& io, const std::string& message);

class OpenedTable;

// Opens table `typedTable` (as the user typed it, UTF-8) of data file `path` for
// reading, with the password from its sources; on failure reports it (a table the
// file does not have is named as such) and gives the exit code, else kExitDone.
int openForReading(const Options& options, Io& io, const std::string& path, const std::string& typedTable,
                   OpenedTable& table);
// The same with the open's mode word `mode`, for the subcommands that change a table.
int openTableOrReport(const Options& options, Io& io, const std::string& path, const std::string& typedTable,
                      OpenedTable& table, uint32_t mode);

// The record count of each table of `names` (stored names) in data file `path`, each
// opened for reading; on a failure it is reported and its exit code given, else
// kExitDone.
int countRecordsOrReport(Io& io, const std::string& path, const std::string& password,
                         const std::vector<std::string>& names, std::vector<uint32_t>& counts);

// The password for `path` from its sources; reports a problem and gives false.
bool passwordOrReport(const Options& options, Io& io, const std::string& path, std::string& password);

// The subcommands' entries.
Command tablesCommand();
Command countCommand();
Command infoCommand();
Command schemaCommand();
Command exportCommand();
Command toSqliteCommand();
Command checkCommand();
Command removeCommand();
Command copyCommand();
Command renameCommand();
Command emptyCommand();
Command packCommand();
Command buildCommand();
Command createCommand();
Command importCommand();

}  // namespace kestrand::kst

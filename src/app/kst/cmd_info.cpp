// kst info FILE: what the header says, and the tables.
#include <ostream>

#include "app/kst/command.h"
#include "app/kst/file_summary.h"
#include "app/kst/opened_table.h"
#include "app/kst/text_utf8.h"

namespace kestrand::kst {

namespace {

// Any state other than rollForward or rollBack prints as no pending commit.
const char* pendingText(PendingState state) {
  switch (state) {
    case PendingState::rollForward: return "yes, complete: the next writer rolls it forward";
    case PendingState::rollBack: return "yes, incomplete: the next writer rolls it back";
    default: return "no";
  }
}

// Gathers everything before printing: the header summary, then the table names, then each table's
// record count. A failure at any step reports and exits with nothing written to standard output.
int runInfo(const Options& options, Io& io) {
  const std::string& path = options.positional[0];
  std::string password;
  if (!passwordOrReport(options, io, path, password)) return kExitFailed;
  FileSummary summary;
  std::string problem;
  if (DriverFailure failure = summarizeFile(path, password, summary, problem)) {
    // summarizeFile may fill problem with extra detail, which is reported on a line of its own
    // before the failure itself.
    if (!problem.empty()) reportProblem(io, path + ": " + problem);
    return reportFileFailure(io, path, "", failure);
  }
  std::vector<std::string> names;
  if (DriverFailure failure = listTables(path, password, names)) return reportFileFailure(io, path, "", failure);
  std::vector<uint32_t> counts;
  if (int failed = countRecordsOrReport(io, path, password, names, counts); failed != kExitDone) return failed;

  io.out << "size: " << summary.size << " bytes\n"
         << "encrypted: " << (summary.encrypted ? "yes" : "no") << "\n"
         << "pages: " << summary.pages << "\n"
         << "levels: " << summary.levels << "\n"
         << "regions in use: " << summary.regions.size() << "\n";
  for (const RegionUse& region : summary.regions) {
    // sizeClass counts units of 256 bytes: a region with sizeClass 4 prints as "1024-byte pages".
    io.out << "  " << region.sizeClass * 256 << "-byte pages: " << region.pages << "\n";
  }
  io.out << "commit pending: " << pendingText(summary.pending) << "\n"
         << "change count: " << summary.changeCount << "\n"
         << "last number: " << summary.lastNumber << "\n"
         << "tables: " << names.size() << "\n";
  for (std::size_t t = 0; t < names.size(); ++t) {
    // counts lines up with names by index, since countRecordsOrReport pushes one count per name in
    // the same order.
    io.out << "  " << nameText(names[t]) << "\t" << counts[t] << " records\n";
  }
  return kExitDone;
}

}  // namespace

Command infoCommand() {
  return {"info",
          "FILE",
          "what a data file's header says: size, pages and levels, regions, encryption, a pending commit, "
          "change count, tables",
          "Reads as any reader does: a commit of another process waits for it, and it never writes.\n",
          {},
          1,
          1,
          runInfo};
}

}  // namespace kestrand::kst

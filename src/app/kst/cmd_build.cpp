// kst build FILE TABLE [KEY] [--full]: a table's keys, or one key, built through the
// driver's BUILDfile or BUILDkey.
#include "app/kst/build_progress.h"
#include "app/kst/command.h"
#include "app/kst/opened_table.h"
#include "app/kst/text_utf8.h"
#include "filelayer/mode_word.h"
#include "filelayer/operation_code.h"

namespace kestrand::kst {

namespace {

// Property given the value "1" when --full is asked; it is set on the open table before the build
// starts, so the BUILDfile or BUILDkey that follows runs with it.
constexpr const char* kFullBuildProperty = "29232";

// Opens the table, resolves the optional KEY, sets the full-build property when asked, runs the
// build under a progress bar, then closes; only the first failure is reported.
int runBuild(const Options& options, Io& io) {
  const std::string& path = options.positional[0];
  OpenedTable table;
  // A non-zero code means openTableOrReport has already reported the problem, so the code is
  // returned as it is.
  if (int code = openTableOrReport(options, io, path, options.positional[1], table, mode::kRebuildMode)) return code;
  const std::string tableName = nameText(table.definition().table);
  std::optional<std::size_t> key;
  if (options.positional.size() > 2) {
    const std::string& typed = options.positional[2];
    std::string stored;
    // When typedName() cannot convert the typed name to its stored form, key stays empty, so the
    // message is the same as for a name that matches no key.
    if (typedName(typed, stored)) key = findKey(table.definition(), stored);
    if (!key) return reportProblem(io, path + ": " + tableName + " has no key " + typed);
  }
  if (options.has("full")) {
    // A failure here stops the command before any build runs.
    if (DriverFailure failure = table.setProperty(kFullBuildProperty, "1")) {
      return reportFailure(io, path + ": " + tableName, failure);
    }
  }
  DriverFailure failure;
  {
    // The bar lives only inside this block, so it is gone before close() and before any report.
    ProgressBar bar(io.err, io.terminals.err, "build " + tableName, terminalColumns());
    // With KEY, BUILDkey is given that key's argument; without it, BUILDfile runs with no
    // argument.
    failure = key ? operateShowingProgress(table, bar, opBuildKey, {table.keyArgument(*key)})
                  : operateShowingProgress(table, bar, opBuildFile);
    if (failure) {
      bar.clear();
    } else {
      bar.finish(0);
    }
  }
  // close() always runs, even after a failed build; its failure counts only when the build
  // succeeded, so the build's own error is the one reported.
  if (DriverFailure closed = table.close(); !failure) failure = closed;
  if (failure) {
    const std::string what = key ? tableName + ", key " + options.positional[2] : tableName;
    return reportFailure(io, path + ": " + what, failure);
  }
  return kExitDone;
}

}  // namespace

Command buildCommand() {
  return {"build",
          "FILE TABLE [KEY] [--full]",
          "build a table's keys, or one key (the driver's BUILDfile, BUILDkey)",
          "Without KEY every key that is not an INDEX is built, in declaration order; with\n"
          "KEY (its name or label) that key, an INDEX too. A build completes what a key lacks\n"
          "(records added without their entries, an INDEX never built); a complete key is\n"
          "left as it is.\n"
          "  --full  erase the entries and build from scratch; without KEY this also records\n"
          "          the current collation in the table\n"
          "The table is opened denying others writing.\n",
          {{"full", false}},
          2,
          3,
          runBuild};
}

}  // namespace kestrand::kst

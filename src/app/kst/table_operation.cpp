/*
 * Runs COPY and RENAME on a closed table. copyOrRenameTable first opens the table only to learn
 * its stored name and password, then resolves the new name with targetFullName. runOnClosedTable
 * then drives the operation through a fresh control block. The opened table must be closed, at the
 * end of its scope, before the driver opens it again.
 */
#include "app/kst/table_operation.h"

#include "app/kst/opened_table.h"
#include "app/kst/text_utf8.h"
#include "engine/kestrand_driver.h"
#include "filelayer/call_driver.h"
#include "filelayer/full_name.h"
#include "filelayer/error_state.h"
#include "filelayer/file_control_block.h"
#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "tables/table_name.h"

namespace kestrand::kst {

std::optional<std::string> targetFullName(const std::string& path, const std::string& table, const std::string& typed) {
  std::string stored;
  if (!typedName(typed, stored)) return std::nullopt;
  if (stored.find(kTableSeparator) != std::string::npos) return stored;
  // Both sides are upper-cased, so a typed name ending in .KST matches the extension as well as
  // one ending in .kst.
  const bool kstExtension =
      stored.size() >= 4 && upperCase1252(stored.substr(stored.size() - 4)) == upperCase1252(kDataFileExtension);
  if (stored.find('/') != std::string::npos || kstExtension) return fullTableName(stored, table);
  return fullTableName(path, stored);
}

DriverFailure runOnClosedTable(int32_t code, const std::string& path, const std::string& table,
                               const std::string& password, const std::optional<std::string>& newName) {
  const std::string name = fullTableName(path, table);
  FileControlBlock block;
  block.driver = kestrandDriverEntry;
  block.name = {name.c_str(), kTextNulTerminated};
  block.owner = {password.c_str(), kTextNulTerminated};
  block.flags = kBlockNoLog;
  // A leftover error is cleared so that the failure read after the call belongs to this operation.
  if (errorCode() != 0) clearError();
  // The new name goes on the text stack for the driver to take. REMOVE passes none.
  if (newName) pushText(*newName);
  callDriver(code, block);
  // The failure is captured before the block is destroyed, so only the operation's own result is
  // returned.
  DriverFailure failure = currentFailure();
  callDriver(opDestroy, block, {0});
  return failure;
}

int copyOrRenameTable(int32_t code, const Options& options, Io& io) {
  const std::string& path = options.positional[0];
  std::string table;
  std::string password;
  {
    OpenedTable opened;  // the table as stored, closed again before the operation opens it
    if (int exit = openForReading(options, io, path, options.positional[1], opened)) return exit;
    table = opened.definition().table;
    password = opened.password();
  }
  const std::string& typed = options.positional[2];
  const std::optional<std::string> target = targetFullName(path, table, typed);
  if (!target) return reportProblem(io, "the new name " + typed + " holds a character Windows-1252 cannot hold");
  if (DriverFailure failure = runOnClosedTable(code, path, table, password, target)) {
    return reportFailure(io, path + ": " + nameText(table) + " to " + typed, failure);
  }
  return kExitDone;
}

}  // namespace kestrand::kst

/*
 * Each operation finds the context's table state and its data file. LOGOUT enrols that file in the
 * process-wide transaction set and begins write access. COMMIT and ROLLBACK settle the whole set,
 * then end this table's access, and FLUSH commits only this file. INVIEW just sets a marker in the
 * context, which ENDVIEW clears before flushing.
 */
#include "records/transaction_operations.h"

#include "filelayer/error_codes.h"
#include "store/commit.h"
#include "store/data_file_access.h"
#include "store/transaction.h"
#include "tables/table_state.h"

namespace kestrand {

namespace {
DataFile* tableDataFile(const DriverContext& ctx) {
  TableState* table = tableStateOf(ctx);
  return table != nullptr ? table->dataFile.get() : nullptr;
}
}  // namespace

ErrorCode logout(OperationCall& call) {
  DataFile* dataFile = tableDataFile(*call.context);
  if (dataFile == nullptr) return err::kFileNotOpen;
  enrolDataFile(transactionSet(), *dataFile);
  beginWrite(*dataFile);
  return 0;
}

ErrorCode commitLogout(OperationCall& call) {
  const ErrorCode result = commitTransaction(transactionSet());
  // The access ends even when the commit failed; a table that is gone is skipped, and the commit's
  // result is still returned.
  if (DataFile* dataFile = tableDataFile(*call.context)) endAccess(*dataFile);
  return result;
}

ErrorCode rollbackLogout(OperationCall& call) {
  rollbackTransaction(transactionSet());
  if (DataFile* dataFile = tableDataFile(*call.context)) endAccess(*dataFile);
  return 0;
}

ErrorCode flushTable(OperationCall& call) {
  TableState* table = tableStateOf(*call.context);
  if (table == nullptr || table->dataFile.get() == nullptr) return err::kFileNotOpen;
  // The kept STREAM error is cleared before committing, so it is reported only once, and it wins
  // over the commit's own result.
  const ErrorCode lost = table->failedStreamCommit;
  table->failedStreamCommit = 0;
  const ErrorCode result = commit(*table->dataFile).asResult();
  endAccess(*table->dataFile);
  return lost != 0 ? lost : result;
}

ErrorCode inView(OperationCall& call) {
  DriverContext& ctx = *call.context;
  if (!(ctx.optionFlags & kFlagStream)) ctx.inViewMarker = 1;
  return 0;
}

ErrorCode endView(OperationCall& call) {
  DriverContext& ctx = *call.context;
  if (ctx.inViewMarker == 0) return 0;
  ctx.inViewMarker = 0;
  return flushTable(call);
}

}  // namespace kestrand

/*
 * Hold, watch, release, lock and unlock each act on the call's table, and only while it has an
 * open data file; otherwise they answer kFileNotOpen. Hold and watch only set a request bit in the
 * table's stateFlags. Release unlocks the current record's number only when kStateHeld is set.
 * Lock and unlock work on the table's own number in its data file.
 */
#include "records/holds_and_locks.h"

#include "filelayer/operation_code.h"
#include "records/state_flags.h"
#include "store/data_file_access.h"
#include "tables/data_file_registry.h"
#include "tables/table_state.h"

namespace kestrand {

namespace {

TableState* openTable(const OperationCall& call) {
  TableState* table = tableStateOf(*call.context);
  return table != nullptr && table->dataFile ? table : nullptr;
}

ErrorCode request(OperationCall& call, uint32_t flag) {
  TableState* table = openTable(call);
  if (table == nullptr) return err::kFileNotOpen;
  table->stateFlags |= flag;
  return 0;
}

}  // namespace

ErrorCode holdFile(OperationCall& call) { return request(call, kStateHoldRequested); }

ErrorCode watchRecord(OperationCall& call) { return request(call, kStateWatchRequested); }

ErrorCode releaseRecord(OperationCall& call) {
  TableState* table = openTable(call);
  if (table == nullptr) return err::kFileNotOpen;
  // A RELEASE with no hold in place skips the unlock and still answers 0.
  if ((table->stateFlags & kStateHeld) != 0) {
    unlockNumber(*table->dataFile, nativeRecordNumber(table->currentRecord), table);
    table->stateFlags &= ~kStateHeld;
  }
  return 0;
}

ErrorCode lockTable(OperationCall& call) {
  TableState* table = openTable(call);
  if (table == nullptr) return err::kFileNotOpen;
  const uint32_t number = nativeTableNumber(table->tableNumber);
  // A false from lockNumber answers 0. Otherwise the call answers kFileIsAlreadyLocked, and
  // finalAnswer tells the caller whether this answer stands.
  if (!lockNumber(*table->dataFile, number, table)) return 0;
  // Another table of this process is served by this thread and cannot unlock meanwhile;
  // an endless LOCKfile must not keep out a holder that may be waiting for this process.
  call.finalAnswer = numberHeldByOther(*table->dataFile, number, table) ||
                     (call.code == opLockFile && keepsOthersWaiting());
  return err::kFileIsAlreadyLocked;
}

ErrorCode unlockTable(OperationCall& call) {
  TableState* table = openTable(call);
  if (table == nullptr) return err::kFileNotOpen;
  // The result of unlockNumber is not looked at, which is why UNLOCK always answers 0.
  unlockNumber(*table->dataFile, nativeTableNumber(table->tableNumber), table);
  return 0;
}

}  // namespace kestrand

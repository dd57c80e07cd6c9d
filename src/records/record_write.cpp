#include "records/record_write.h"

#include <cstring>

#include "records/counters.h"
#include "records/end_operation.h"
#include "records/key_maintenance.h"
#include "records/memo_store.h"
#include "records/record_image.h"
#include "records/release_step.h"
#include "records/state_flags.h"
#include "store/data_file_access.h"
#include "store/page_allocation.h"
#include "store/record_tree.h"
#include "tables/table_records_delete.h"

namespace kestrand {

namespace {

// The open table a write works on, or the error that refuses the write: 37 when no
// table is open; the error of a lost STREAM batch until FLUSH reports it.
TableState* writableTable(DriverContext& ctx, ErrorCode& refused) {
  TableState* table = tableStateOf(ctx);
  refused = 0;
  if (table == nullptr || !table->dataFile || !table->dataCursor) {
    refused = err::kFileNotOpen;
    return nullptr;
  }
  if (table->failedStreamCommit != 0) {
    refused = table->failedStreamCommit;
    return nullptr;
  }
  return table;
}

// PUT and DELETE: the writable table, in write mode, when it has a current record; else
// the refusal (33 without a current record).
TableState* currentForWrite(DriverContext& ctx, ErrorCode& refused) {
  TableState* table = writableTable(ctx, refused);
  if (table == nullptr) return nullptr;
  beginWrite(*table->dataFile);
  if (nativeRecordNumber(table->currentRecord) == 0) {
    refused = err::kRecordNotAvailable;
    return nullptr;
  }
  return table;
}

ErrorCode addOrAppend(DriverContext& ctx, bool append) {
  ErrorCode refused;
  TableState* table = writableTable(ctx, refused);
  if (table == nullptr) return refused;
  DataFile& dataFile = *table->dataFile;
  beginWrite(dataFile);
  const RecordNumber number = nextNumber(dataFile);
  if (ErrorCode duplicate = maintainKeys(ctx, *table, ctx.recordBuffer, nullptr, number, append, ctx.keys.size()))
    return duplicate;
  releaseStep(*table);
  table->savedImage.assign(ctx.recordBuffer, ctx.recordBuffer + ctx.recordLength);
  // Numbers only grow: the new record follows the last one this cursor inserted.
  cursorInsert(*table->appendCursor, dataRecordFromBuffer(ctx, *table, number));
  table->currentRecord = number;
  if (adjustCount(*table->dataCursor, +1) == 0) {
    // A table without its counters record is being removed by another program: what
    // this ADD wrote goes with the rest of it.
    deleteTableRecords(dataFile, table->tableNumber, &ctx);
    return err::kAccessDenied;
  }
  writeNewMemos(ctx, *table, number);
  return 0;
}

}  // namespace

ErrorCode addRecord(OperationCall& call) { return addOrAppend(*call.context, false); }

ErrorCode appendRecord(OperationCall& call) { return addOrAppend(*call.context, true); }

ErrorCode putRecord(OperationCall& call) {
  DriverContext& ctx = *call.context;
  ErrorCode refused;
  TableState* table = currentForWrite(ctx, refused);
  if (table == nullptr) return refused;
  DataFile& dataFile = *table->dataFile;
  const RecordNumber number = table->currentRecord;
  const uint32_t native = nativeRecordNumber(number);
  // A PUT that writes nothing keeps the watched copy: a retry must still see another
  // station's change.
  if ((table->stateFlags & kStateHeld) == 0 && lockNumber(dataFile, native, table)) return err::kAccessDenied;
  ErrorCode result = 0;
  if (StoreRecord* stored = findDataRecord(ctx, *table, number); stored == nullptr) {
    result = err::kRecordNotAvailable;
  } else {
    table->compareImage.assign(stored->dataBytes(), stored->dataBytes() + ctx.recordLength);
    toProgramForm(ctx, *table, table->compareImage.data());
    const bool memosLoaded = (table->stateFlags & kStateMemosNotLoaded) == 0;
    if ((table->stateFlags & kStateWatched) != 0 &&
        (table->compareImage != table->savedImage || (memosLoaded && memosChanged(ctx, *table, number)))) {
      result = err::kRecordChangedByAnotherStation;
    } else if (ctx.recordLength != 0 &&
               std::memcmp(ctx.recordBuffer, table->compareImage.data(), ctx.recordLength) != 0) {
      result = maintainKeys(ctx, *table, ctx.recordBuffer, table->compareImage.data(), number, false, ctx.keys.size());
      if (result == 0) {
        table->savedImage.assign(ctx.recordBuffer, ctx.recordBuffer + ctx.recordLength);
        // Found again: the key changes may have moved it.
        if (StoreRecord* again = findDataRecord(ctx, *table, number)) eraseRecord(dataFile, again);
        insertRecord(dataFile, dataRecordFromBuffer(ctx, *table, number));
      }
    }
    // Memos are written also when the fixed part did not change, unless they were never
    // loaded (the buffers then hold another record's).
    if (result == 0 && memosLoaded) replaceMemos(ctx, *table, number);
    if (result == 0) result = commitPolicy(ctx);
  }
  unlockNumber(dataFile, native, table);
  table->stateFlags &= ~kStateHeld;
  if (result == 0) table->stateFlags &= ~kStateWatched;
  return result;
}

ErrorCode putFilePtr(OperationCall& call) {
  TableState* table = tableStateOf(*call.context);
  if (table == nullptr || !table->dataFile) return err::kFileNotOpen;
  // The release step forgets that the memos were not loaded; the buffers still hold what
  // they held, so the note must stay or another record's memos would be written here.
  const uint32_t notLoaded = table->stateFlags & kStateMemosNotLoaded;
  releaseStep(*table);
  table->stateFlags |= notLoaded;
  table->currentRecord = recordNumberFrom(call.word(0));
  return putRecord(call);
}

ErrorCode deleteRecord(OperationCall& call) {
  DriverContext& ctx = *call.context;
  ErrorCode refused;
  TableState* table = currentForWrite(ctx, refused);
  if (table == nullptr) return refused;
  DataFile& dataFile = *table->dataFile;
  const RecordNumber number = table->currentRecord;
  const uint32_t native = nativeRecordNumber(number);
  const bool heldBefore = (table->stateFlags & kStateHeld) != 0;
  if (!heldBefore && lockNumber(dataFile, native, table)) return err::kRecordNotAvailable;
  StoreRecord* stored = findDataRecord(ctx, *table, number);
  if (stored == nullptr) {
    // What this DELETE locked it lets go of; a hold stays as it was.
    if (!heldBefore) unlockNumber(dataFile, native, table);
    return err::kRecordNotAvailable;
  }
  table->savedImage.assign(stored->dataBytes(), stored->dataBytes() + ctx.recordLength);
  toProgramForm(ctx, *table, table->savedImage.data());
  eraseRecord(dataFile, stored);
  maintainKeys(ctx, *table, nullptr, table->savedImage.data(), number, false, ctx.keys.size());
  table->stateFlags |= kStateHeld;  // so that the release step unlocks the number
  adjustCount(*table->dataCursor, -1);
  deleteMemos(*table, number);
  releaseStep(*table);
  return 0;
}

}  // namespace kestrand

/*
 * Appends a batch of data records to an open table and reads its record count; both rely on the
 * counters record that the table's data cursor points at.
 */
#include "tables/data_record_append.h"

#include "store/data_file_access.h"
#include "store/page_allocation.h"
#include "store/store_cursor.h"
#include "tables/table_records.h"
#include "tables/table_state.h"

namespace kestrand {

ErrorCode appendDataRecords(DriverContext& ctx, uint32_t count, const RecordFiller& fill) {
  TableState* table = tableStateOf(ctx);
  if (table == nullptr || !table->dataFile || !table->dataCursor) return err::kFileNotOpen;
  // Only data records are inserted here, so a context with keys or memos is refused, since their
  // entries would have to follow each new record.
  if (!ctx.keys.empty() || !ctx.memos.empty()) return err::kUnsupportedFunction;
  DataFile& dataFile = *table->dataFile;
  beginWrite(dataFile);
  // A missing counters record ends the call after beginWrite but before any record is inserted.
  if (cursorFetch(*table->dataCursor) == nullptr) return err::kAccessDenied;
  for (uint32_t i = 0; i < count; ++i) {
    RecordPtr record = dataRecord(table->tableNumber, nextNumber(dataFile), ctx.recordLength);
    if (fill) fill(i, record->dataBytes());
    // Numbers only grow: each record follows the last one inserted.
    cursorInsert(*table->appendCursor, std::move(record));
  }
  // The counter is raised once, after the loop: 10 stored plus a count of 3 gives 13. A count of 0
  // inserts nothing but still touches the cursor.
  StoreRecord* counters = cursorFetch(*table->dataCursor);
  setCountersCount(*counters, countersCount(*counters) + count);
  cursorTouch(*table->dataCursor);
  return 0;
}

uint32_t tableRecordCount(DriverContext& ctx) {
  TableState* table = tableStateOf(ctx);
  // A missing table or counters record reads as 0, the same as an empty table.
  if (table == nullptr || !table->dataCursor) return 0;
  const StoreRecord* counters = cursorFetch(*table->dataCursor);
  return counters != nullptr ? countersCount(*counters) : 0;
}

}  // namespace kestrand

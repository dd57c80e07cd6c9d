#include "tables/table_removal.h"

#include "filelayer/mode_word.h"
#include "store/data_file_access.h"
#include "store/key_space.h"
#include "store/record_tree.h"
#include "tables/data_file_registry.h"
#include "tables/table_close.h"
#include "tables/table_name.h"
#include "tables/table_open.h"
#include "tables/table_records.h"
#include "tables/table_records_delete.h"
#include "tables/table_state.h"

namespace kestrand {

namespace {
// Whether a TableNameRecord is left: the first record at or after the key 0xFE (the
// exact key is the table with the empty name). The transaction marker (0xFF) is none.
bool otherTableRemains(DataFile& dataFile) {
  RecordPtr probe = tableNameRecord("");
  const StoreRecord* next = findExact(dataFile, *probe);
  if (next == nullptr) next = findAfter(dataFile, *probe);
  return next != nullptr && isTableNameKey(next->bytes(), next->keyLength);
}

// Puts back the name and locale records the open erased, for a removal that cannot
// go on while the DataFile is shared.
void restoreErasedRecords(const DriverContext& ctx, const TableState& table, DataFile& dataFile) {
  TableName name;
  if (splitTableName(ctx.name, name) != 0) return;
  RecordPtr nameRecord = tableNameRecord(name.tableName);
  setStoredTableNumber(*nameRecord, table.tableNumber);
  insertRecord(dataFile, std::move(nameRecord));
  if (table.localeTables.size() == runtime::kLocaleTablesBytes) {
    const runtime::LocaleTables tables = runtime::LocaleTables::parse(table.localeTables.data());
    insertRecord(dataFile, localeRecord(table.tableNumber, &tables, table.oemTable));
  }
}

// The last table goes with its file. Deleting closes the handle that every holder of
// the shared DataFile uses, so while another block of this process holds the file
// the removal is refused as the system refuses it for another process: the file is
// locked.
ErrorCode deleteLastTable(const DriverContext& ctx, const TableState& table, DataFile& dataFile) {
  if (dataFileHolders(dataFile) > 1) {
    restoreErasedRecords(ctx, table, dataFile);
    return err::kFileIsAlreadyLocked;
  }
  // On failure the pending erasures are dropped with the header's changes. The system's
  // refusal (32, a sharing violation) is passed on as the file being locked.
  return deleteDataFile(dataFile).passedOn();
}
}  // namespace

ErrorCode removeTable(DriverContext& ctx) {
  ErrorCode result = openTable(ctx, mode::kRemoveMode, true);
  if (result == err::kInvalidRecordDeclaration) result = 0;  // a table that does not match goes all the same
  if (result == 0) {
    const TableState& table = *tableStateOf(ctx);
    DataFile& dataFile = *table.dataFile;
    if (otherTableRemains(dataFile)) {
      beginWrite(dataFile);
      deleteTableRecords(dataFile, table.tableNumber, &ctx);
    } else {
      result = deleteLastTable(ctx, table, dataFile);
    }
  }
  // The close commits the erasures; a removal whose commit failed did not happen.
  ErrorCode closed = closeTable(ctx, result != 0);
  return result != 0 ? result : closed;
}

}  // namespace kestrand

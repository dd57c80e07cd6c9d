#include "tables/table_empty.h"

#include "runtime/locale_tables.h"
#include "store/data_file_access.h"
#include "store/record_tree.h"
#include "tables/table_open.h"
#include "tables/table_records.h"
#include "tables/table_records_delete.h"
#include "tables/table_state.h"

namespace kestrand {

ErrorCode emptyTable(DriverContext& ctx) {
  TableState& table = *tableStateOf(ctx);
  DataFile& dataFile = *table.dataFile;
  beginWrite(dataFile);
  deleteTableRecords(dataFile, table.tableNumber, &ctx);
  resetTableCounters(ctx, true);
  // The character tables the keys were built with go back, so that text and keys are
  // read as before and not with whatever tables a table without them falls back on.
  if (table.localeTables.size() == runtime::kLocaleTablesBytes) {
    const runtime::LocaleTables tables = runtime::LocaleTables::parse(table.localeTables.data());
    insertRecord(dataFile, localeRecord(table.tableNumber, &tables, table.oemTable));
  }
  table.currentRecord = {};
  return 0;
}

}  // namespace kestrand

#include "tables/table_rebuild.h"

#include "filelayer/mode_word.h"
#include "runtime/locale_tables.h"
#include "store/commit.h"
#include "store/data_file_access.h"
#include "store/page_allocation.h"
#include "store/record_tree.h"
#include "tables/table_close.h"
#include "tables/table_open.h"
#include "tables/table_records.h"
#include "tables/table_state.h"

namespace kestrand {

namespace {

// The record layer's StateFlags bit for a BUILD that rebuilds everything from scratch.
constexpr uint32_t kFullBuildFlag = 0x100;

void rewriteLocaleRecord(DriverContext& ctx, TableState& table) {
  DataFile& dataFile = *table.dataFile;
  RecordPtr probe = localeRecord(table.tableNumber);
  if (StoreRecord* stored = findExact(dataFile, *probe)) eraseRecord(dataFile, stored);
  const runtime::LocaleTables& tables = runtime::currentLocaleTables();
  table.oemTable = (ctx.attributes & kContextOem) != 0;
  const auto bytes = tables.serialize();
  table.localeTables.assign(bytes.begin(), bytes.end());
  table.parsedLocaleTables.reset();
  insertRecord(dataFile, localeRecord(table.tableNumber, &tables, table.oemTable));
}

ErrorCode rebuildOpenTable(DriverContext& ctx, bool pack, KeyRebuild rebuildKey) {
  TableState& table = *tableStateOf(ctx);
  DataFile& dataFile = *table.dataFile;
  beginWrite(dataFile);
  if (table.stateFlags & kFullBuildFlag) rewriteLocaleRecord(ctx, table);
  std::size_t count = 0;
  for (const auto& key : ctx.keys) count += (key->flags & kKeyFlagIndex) == 0 ? 1 : 0;
  std::size_t position = 0;
  // Without a key build the keys stay as every write has kept them.
  for (std::size_t k = 0; rebuildKey != nullptr && k < ctx.keys.size(); ++k) {
    if (ctx.keys[k]->flags & kKeyFlagIndex) continue;
    if (ErrorCode error = rebuildKey(ctx, k, ++position, count)) return error;
  }
  if (!pack) return 0;
  // The cut follows the committed regions: what is pending is written first.
  if (ErrorCode error = commit(dataFile).asResult()) return error;
  truncateToUsed(dataFile);
  return 0;
}

}  // namespace

ErrorCode rebuildTable(DriverContext& ctx, bool pack, KeyRebuild rebuildKey) {
  const bool openHere = tableStateOf(ctx) == nullptr;
  ErrorCode result = 0;
  if (openHere) {
    result = openTable(ctx, mode::kRebuildMode, false);
    ctx.openMode = mode::kRebuildMode;
  } else if ((ctx.openMode & mode::kAccessMask) != mode::kReadWrite) {
    return err::kAccessDenied;
  }
  if (result == 0) result = rebuildOpenTable(ctx, pack, rebuildKey);
  if (openHere) {
    const ErrorCode closed = closeTable(ctx);
    if (result == 0) result = closed;
  }
  return result;
}

}  // namespace kestrand

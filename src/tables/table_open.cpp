#include "tables/table_open.h"

#include <algorithm>

#include "filelayer/mode_word.h"
#include "runtime/locale_tables.h"
#include "store/commit.h"
#include "store/corruption.h"
#include "store/data_file_access.h"
#include "store/page_allocation.h"
#include "store/record_tree.h"
#include "tables/data_file_registry.h"
#include "tables/definition_stream.h"
#include "tables/table_name.h"
#include "tables/table_records.h"
#include "tables/table_records_delete.h"
#include "tables/table_state.h"
#include "tables/table_rebuild.h"

namespace kestrand {

namespace {
// A table that is not there is reported without touching the file: what the lookups
// left pending (the empty tree of a file that has none yet) is dropped, unless the
// DataFile is shared and others may have changes pending too.
void leaveFileUntouched(DataFile& dataFile) {
  if (!dataFile.enrolled() && !dataFile.readMode() && dataFileHolders(dataFile) == 1) abandonChanges(dataFile);
}

std::unique_ptr<StoreCursor> newCursor(DataFile& dataFile) {
  auto cursor = std::make_unique<StoreCursor>();
  cursorInit(*cursor, dataFile);
  return cursor;
}

bool declaresRecord(const DriverContext& ctx) {
  return ctx.recordBuffer != nullptr && ctx.recordBuffer != ctx.ownRecord.data() && ctx.recordLength != 0;
}

// Loads the table's stored character tables; with the removal flag the record goes.
// With the create bit a new record is made from the runtime's current tables.
void exchangeLocaleRecord(DriverContext& ctx, TableState& table, bool removal, bool create) {
  DataFile& dataFile = *table.dataFile;
  RecordPtr probe = localeRecord(table.tableNumber);
  if (StoreRecord* stored = findExact(dataFile, *probe)) {
    if (stored->dataLength() >= kLocaleRecordBytes) {
      const uint8_t* data = stored->dataBytes();
      table.oemTable = data[0] != 0;
      // The context's OEM attribute is the table's from now on (its property reads it).
      if (table.oemTable) {
        ctx.attributes |= kContextOem;
      } else {
        ctx.attributes &= uint8_t(~kContextOem);
      }
      table.localeTables.assign(data + 1, data + kLocaleRecordBytes);
    }
    if (removal) eraseRecord(dataFile, stored);
  }
  if (create) {
    const runtime::LocaleTables& tables = runtime::currentLocaleTables();
    table.oemTable = (ctx.attributes & kContextOem) != 0;
    const auto bytes = tables.serialize();
    table.localeTables.assign(bytes.begin(), bytes.end());
    insertRecord(dataFile, localeRecord(table.tableNumber, &tables, table.oemTable));
  }
}
}  // namespace

void prepareTableState(DriverContext& ctx) {
  TableState& table = *tableStateOf(ctx);
  table.savedImage.assign(ctx.recordLength, 0);
  table.compareImage.assign(ctx.recordLength, 0);
  table.keyStates.clear();
  for (std::size_t k = 0; k < ctx.keys.size(); ++k) {
    KeyDescriptor& key = *ctx.keys[k];
    auto state = std::make_unique<KeyTableState>();
    if (key.isDynamic()) {
      // A dynamic index lives in a store of its own that never reaches a disk.
      state->privateFile = std::make_unique<DataFile>();
      initDataFile(*state->privateFile);
      state->store = state->privateFile.get();
    } else {
      state->store = table.dataFile.get();
    }
    cursorInit(state->countersCursor, *state->store);
    key.number = uint32_t(k);
    table.keyStates.push_back(std::move(state));
  }
  table.memoStates.clear();
  for (const auto& memo : ctx.memos) {
    auto state = std::make_unique<MemoTableState>();
    cursorInit(state->insertCursor, *table.dataFile);
    memo->blobSize = 0;
    memo->blobBlock.release();
    memo->touched = 0;
    memo->compareBuffer.clear();
    table.memoStates.push_back(std::move(state));
  }
}

void resetTableCounters(DriverContext& ctx, bool reset) {
  TableState& table = *tableStateOf(ctx);
  if (reset) exchangeDefinition(ctx, DefinitionMode::write);
  cursorSet(*table.dataCursor, countersRecord(table.tableNumber, kDataRecordType), reset);
  for (std::size_t k = 0; k < ctx.keys.size() && k < table.keyStates.size(); ++k) {
    cursorSet(table.keyStates[k]->countersCursor, countersRecord(table.tableNumber, uint8_t(ctx.keys[k]->number)),
              reset);
  }
}

ErrorCode openTable(DriverContext& ctx, uint32_t modeWord, bool removal) {
  TableName name;
  if (ErrorCode error = splitTableName(ctx.name, name)) return error;
  const bool create = (modeWord & mode::kCreate) != 0;
  name.path = resolveDataFilePath(name.path);
  if (ErrorCode refused = refuseWhileBuildingElsewhere(ctx, name.path)) return refused;

  // The table counts as open from here on, so that a failing open is closed again.
  TableState& table = beginTableState(ctx);
  ErrorCode acquired = table.dataFile.acquire(name.path, ctx.owner, modeWord);
  if (removal || create) beginWrite(*table.dataFile);
  if (acquired != 0) return acquired;
  DataFile& dataFile = *table.dataFile;

  table.dataCursor = newCursor(dataFile);
  table.appendCursor = newCursor(dataFile);
  table.oemTable = (ctx.attributes & kContextOem) != 0;

  RecordPtr nameRecord = tableNameRecord(name.tableName);
  StoreRecord* stored = findExact(dataFile, *nameRecord);
  const bool found = stored != nullptr;
  if (found) {
    table.tableNumber = storedTableNumber(*stored);
    if (removal) eraseRecord(dataFile, stored);
  }

  ErrorCode result = 0;
  if (create) {
    prepareTableState(ctx);
    if (found) deleteTableRecords(dataFile, table.tableNumber, &ctx);
    table.tableNumber = nextNumber(dataFile);
    setStoredTableNumber(*nameRecord, table.tableNumber);
    insertRecord(dataFile, std::move(nameRecord));
    resetTableCounters(ctx, true);
  } else {
    if (!found) {
      leaveFileUntouched(dataFile);
      return err::kFileNotFound;
    }
    DefinitionMode mode = !declaresRecord(ctx) && ctx.memos.empty() ? DefinitionMode::read : DefinitionMode::compare;
    if (exchangeDefinition(ctx, mode) == kDefinitionDiffers) result = err::kInvalidRecordDeclaration;
    if (mode == DefinitionMode::read) {
      // The stored record length may be more than the program's buffer holds.
      ctx.ownRecord.assign(ctx.recordLength, 0);
      ctx.recordBuffer = ctx.ownRecord.data();
    }
    // Also after a mismatch, so that a removal can go on with the table.
    prepareTableState(ctx);
    resetTableCounters(ctx, false);
  }

  if (result == 0) {
    ctx.name = canonicalFullName(name);
    setCorruptionFileName(ctx.name);
  }
  exchangeLocaleRecord(ctx, table, removal, create);
  return result;
}

}  // namespace kestrand

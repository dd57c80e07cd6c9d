// What the tables layer keeps for one open table, held by its DriverContext: the
// shared data file (released with the state), the table's number, the cursors and
// buffers the record operations work with, the state of each key and memo, and the
// table's stored character tables. It exists from the start of an open to the end of
// its close: a context has a table open exactly while it holds one.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "driver/driver_context.h"
#include "store/data_file.h"
#include "store/store_cursor.h"
#include "tables/data_file_registry.h"
#include "tables/table_records.h"

namespace kestrand {

// One key of the open table, by key number. The cursor is declared after the store it
// points into, so it goes first.
struct KeyTableState {
  DataFile* store = nullptr;              // the key's entries: the table's file or privateFile
  std::unique_ptr<DataFile> privateFile;  // a dynamic index's memory-only store
  StoreCursor countersCursor;             // on the key's counters record
};

// One memo or BLOB of the open table, by memo number.
struct MemoTableState {
  StoreCursor insertCursor;  // inserts the memo's segments
};

struct TableState final : LayerState {
  // Declared first, so released last: every cursor below points into it.
  DataFileHandle dataFile;
  uint32_t stateFlags = 0;   // StateFlags of the record layer
  TableNumber tableNumber{};
  std::array<uint8_t, 4> currentRecord{};     // big-endian; 0 = none
  std::unique_ptr<StoreCursor> dataCursor;    // on the 0xF3 counters record
  std::unique_ptr<StoreCursor> appendCursor;  // inserts data records
  std::vector<std::unique_ptr<KeyTableState>> keyStates;    // one per key
  std::vector<std::unique_ptr<MemoTableState>> memoStates;  // one per memo
  std::vector<uint8_t> savedImage;
  std::vector<uint8_t> compareImage;
  std::vector<uint8_t> localeTables;  // the table's stored character tables, empty when none
  std::unique_ptr<runtime::LocaleTables> parsedLocaleTables;  // the same, parsed when first needed
  bool oemTable = false;              // the OEM attribute stored with them
  uint32_t deferralCounter = 0;
  // Opened by a BUILD for itself: should the build unwind, the error exit closes it.
  bool openedByBuild = false;
  // The error of a forced commit of deferred (STREAM) changes: those changes are lost
  // although their operations answered 0, so every write answers it until FLUSH.
  ErrorCode failedStreamCommit = 0;
  uint32_t holdStart = 0;
  // The last hold refused was refused because another table of this process holds the
  // record: waiting cannot help, since that table is served by this very thread.
  bool holdRefusedInProcess = false;

  // Where sequential access stands: a point between stored records. The record layer
  // gives the states and probes their meaning; a table opens without one (the entry
  // refuses steps until a SET or RESET). The cursor follows the steps as a shortcut
  // only: it is used while it stands on the probe's key, and is declared after the
  // key stores, so it goes before them.
  uint8_t positionState = 0;
  const KeyDescriptor* positionKey = nullptr;  // none: record order
  RecordPtr positionProbe;                     // a key entry's layout, or a data record's key
  StoreCursor positionCursor;

  // A hold or table lock ends with the table: another table of this process sharing
  // the data file could otherwise never have it.
  ~TableState() override;
};

// The context's open table, or null when none is open.
TableState* tableStateOf(const DriverContext& ctx);
// The open of a table begins: a fresh state in the context (any earlier one is gone).
TableState& beginTableState(DriverContext& ctx);
// The close of a table ends: its state goes, releasing what it still holds.
void endTableState(DriverContext& ctx);

}  // namespace kestrand

#include "tables/table_close.h"

#include "store/commit.h"
#include "store/data_file_access.h"
#include "store/page_allocation.h"
#include "tables/data_file_registry.h"
#include "tables/table_records.h"
#include "tables/table_state.h"

namespace kestrand {

namespace {
// A dynamic index is built anew after every open.
void forgetDynamicIndexes(DriverContext& ctx, const TableState& table) {
  for (std::size_t k = 0; k < table.keyStates.size() && k < ctx.keys.size(); ++k) {
    if (!table.keyStates[k]->privateFile) continue;
    ctx.keys[k]->components.clear();
    ctx.keys[k]->built = false;
  }
}

void forgetMemoTransfers(DriverContext& ctx) {
  for (const auto& memo : ctx.memos) {
    memo->blobSize = 0;
    memo->blobBlock.release();
    memo->compareBuffer.clear();
  }
}

// After a corruption nothing of the failed operation may reach the file (its changes
// were dropped when it unwound) and every lock is given up. Changes still pending in a
// data file that other tables share are theirs, made since: they are committed before
// the access lock goes, not left in a cache that no lock protects any more.
void giveUpAfterCorruption(const TableState& table, DataFile& dataFile) {
  if (!dataFile.enrolled()) {
    if (dataFileHolders(dataFile) == 1) {
      abandonChanges(dataFile);
    } else {
      releaseAccess(dataFile);
    }
  }
  releaseAllLocks(dataFile, nativeTableNumber(table.tableNumber), &table);
}
}  // namespace

ErrorCode closeTable(DriverContext& ctx, bool afterFailure) {
  TableState* table = tableStateOf(ctx);
  if (table == nullptr) {
    // A table that a BUILD opened and its error exit let go: the CLOSE ends the report.
    ctx.failureCode = 0;
    return 0;
  }
  forgetDynamicIndexes(ctx, *table);
  forgetMemoTransfers(ctx);
  // The cursors and the dynamic indexes' stores go before anything is committed.
  table->dataCursor.reset();
  table->appendCursor.reset();
  table->keyStates.clear();
  table->memoStates.clear();

  ErrorCode result = 0;
  DataFile* dataFile = table->dataFile.get();
  if (ctx.failureCode != 0) {
    if (dataFile != nullptr) giveUpAfterCorruption(*table, *dataFile);
    ctx.failureCode = 0;
  } else if (dataFile != nullptr) {
    // Should this unwind, the table stays open and holds its data file: the CLOSE or
    // DESTROY after the recorded corruption ends it.
    result = commit(*dataFile).asResult();
    if (dataFile->headerValid() && !afterFailure) truncateToUsed(*dataFile);
  }

  // Its holds and table lock end with it, also for the other tables of this process.
  if (dataFile != nullptr) releaseNumbersOf(*dataFile, table);
  // The state goes first, then the data file it held: a release that unwinds leaves
  // the table closed all the same.
  DataFileHandle held = std::move(table->dataFile);
  endTableState(ctx);
  held.reset();
  return result;
}

}  // namespace kestrand

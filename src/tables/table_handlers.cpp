#include "tables/table_handlers.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "driver/driver.h"
#include "filelayer/mode_word.h"
#include "filelayer/operation_code.h"
#include "store/commit.h"
#include "store/corruption.h"
#include "store/transaction.h"
#include "tables/table_close.h"
#include "tables/table_copy.h"
#include "tables/table_empty.h"
#include "tables/table_open.h"
#include "tables/table_rebuild.h"
#include "tables/table_removal.h"
#include "tables/table_state.h"

namespace kestrand {

ErrorCode openHandler(OperationCall& call) {
  const uint32_t modeWord = call.word(0);
  if ((modeWord & mode::kAccessMask) == mode::kWriteOnly) return err::kAccessDenied;
  ErrorCode result = openTable(*call.context, modeWord, false);
  if (result != 0) closeTable(*call.context, true);
  return result;
}

ErrorCode createHandler(OperationCall& call) {
  ErrorCode result = openTable(*call.context, mode::kCreateMode, true);
  ErrorCode closed = closeTable(*call.context, result != 0);
  // A table whose commit failed was not created.
  return result != 0 ? result : closed;
}

ErrorCode closeHandler(OperationCall& call) { return closeTable(*call.context); }

ErrorCode removeHandler(OperationCall& call) { return removeTable(*call.context); }

ErrorCode copyHandler(OperationCall& call) { return copyTable(*call.context, call.text1, false); }

ErrorCode renameHandler(OperationCall& call) { return copyTable(*call.context, call.text1, true); }

ErrorCode emptyHandler(OperationCall& call) { return emptyTable(*call.context); }

ErrorCode packHandler(OperationCall& call) {
  return rebuildTable(*call.context, true, call.driver->services.rebuildKey);
}

ErrorCode buildFileHandler(OperationCall& call) {
  return rebuildTable(*call.context, false, call.driver->services.rebuildKey);
}

// A report can arrive with the failed operation half done in the cache: a split cut
// short, a separator not yet repaired. None of it may reach the file, and the end of
// that very operation would commit it.
void dropPendingChanges(DriverContext& ctx) {
  auto drop = [](DataFile* dataFile) {
    if (dataFile == nullptr) return;
    try {
      // In a transaction the half-done operation cannot be committed with the rest:
      // the transaction fails and COMMIT rolls it back.
      if (dataFile->enrolled() || transactionSet().committing) {
        failTransaction(transactionSet(), *dataFile);
        return;
      }
      abandonChanges(*dataFile);
    } catch (const DriverUnwind&) {
      // A second report while letting go changes nothing: the first one stands.
    } catch (const std::bad_alloc&) {
      // Nor does running out of memory again: the context keeps its failure, so the
      // table's CLOSE gives up what is left without committing it.
    }
  };
  const TableState* table = tableStateOf(ctx);
  if (table == nullptr) return;
  drop(table->dataFile.get());
  for (const auto& key : table->keyStates) {
    if (key->store != table->dataFile.get()) drop(key->store);
  }
  if (table->openedByBuild) {
    // A table a BUILD opened for itself is not the program's to close: it goes now,
    // giving up what it holds. The report stays for the program's next CLOSE.
    const int32_t report = ctx.failureCode;
    try {
      closeTable(ctx);
    } catch (const DriverUnwind&) {
      // The first report stands.
    } catch (const std::bad_alloc&) {
      // So does the first failure.
    }
    ctx.failureCode = report;
  }
}

ErrorCode waitForBuildElsewhere(const DriverContext& ctx, int32_t code) {
  // Reading the file's names and properties commits nothing.
  if (code == opName || code == opGetProperty || code == opGetPropertyKey) return 0;
  return dataFileBuildsElsewhere(ctx) ? err::kBuildInProgress : 0;
}

void checkTableInvariants(const DriverContext& ctx) {
  const TableState* table = tableStateOf(ctx);
  if (table == nullptr) return;
  auto check = [&](const DataFile* dataFile) {
    if (dataFile == nullptr) return;
    const std::string broken = dataFile->brokenInvariant();
    if (broken.empty()) return;
    std::fprintf(stderr, "kestrand: %s: %s\n", ctx.name.c_str(), broken.c_str());
    std::abort();
  };
  check(table->dataFile.get());
  for (const auto& key : table->keyStates) {
    if (key->store != table->dataFile.get()) check(key->store);
  }
}

}  // namespace kestrand

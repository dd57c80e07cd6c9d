#include "tables/table_rebuild.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "filelayer/error_state.h"
#include "filelayer/mode_word.h"
#include "runtime/locale_tables.h"
#include "runtime/message_queue.h"
#include "store/commit.h"
#include "store/data_file_access.h"
#include "store/page_allocation.h"
#include "store/record_tree.h"
#include "store/store_cursor.h"
#include "tables/table_close.h"
#include "tables/table_open.h"
#include "tables/table_records.h"
#include "tables/table_state.h"

namespace kestrand {

namespace {

// The data files on which a deferred BUILD runs, each with the context running it.
std::vector<std::pair<const DataFile*, const DriverContext*>>& buildsRunning() {
  static std::vector<std::pair<const DataFile*, const DriverContext*>> running;
  return running;
}

class BuildRunningMark {
 public:
  BuildRunningMark(const DataFile& dataFile, const DriverContext& ctx) : entry_(&dataFile, &ctx) {
    buildsRunning().push_back(entry_);
  }
  ~BuildRunningMark() {
    auto& running = buildsRunning();
    auto it = std::find(running.begin(), running.end(), entry_);
    if (it != running.end()) running.erase(it);
  }
  BuildRunningMark(const BuildRunningMark&) = delete;
  BuildRunningMark& operator=(const BuildRunningMark&) = delete;

 private:
  std::pair<const DataFile*, const DriverContext*> entry_;
};

// Every entry of key `keyNumber` goes, its count becomes 0 and its second word 1: the
// key is to be built again from its first record.
void emptyKeyForRebuild(TableState& table, KeyTableState& state, uint8_t keyNumber) {
  DataFile& store = *state.store;
  uint8_t prefix[kTableOwnedPrefixBytes];
  putTableOwnedPrefix(prefix, table.tableNumber.data(), keyNumber);
  const RecordPtr first = makeStoreRecord(prefix, kTableOwnedPrefixBytes, nullptr, 0);
  for (;;) {
    StoreRecord* entry = findAfter(store, *first);
    if (entry == nullptr || entry->keyLength < kTableOwnedPrefixBytes ||
        std::memcmp(entry->bytes(), prefix, kTableOwnedPrefixBytes) != 0)
      break;
    eraseRecord(store, entry);
  }
  StoreRecord* counters = cursorFetch(state.countersCursor);
  if (counters == nullptr) {
    cursorInsert(state.countersCursor, countersRecord(table.tableNumber, keyNumber));
    counters = cursorFetch(state.countersCursor);
  }
  if (counters == nullptr || counters->dataLength() < kCountersDataBytes) return;
  setCountersCount(*counters, 0);
  setCountersSecondWord(*counters, 1);
  cursorTouch(state.countersCursor);
}

// The keys follow the collation of the character tables stored with the table: new
// tables are written only together with keys that no longer hold entries made with the
// old ones, so that a build that stops half way leaves the rest marked to be rebuilt.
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
  for (std::size_t k = 0; k < ctx.keys.size() && k < table.keyStates.size(); ++k) {
    if (ctx.keys[k]->isDynamic()) continue;  // built anew after every open anyway
    emptyKeyForRebuild(table, *table.keyStates[k], uint8_t(ctx.keys[k]->number));
  }
}

ErrorCode rebuildOpenTable(DriverContext& ctx, bool pack, KeyRebuild rebuildKey) {
  TableState& table = *tableStateOf(ctx);
  if (ctx.fullBuild) rewriteLocaleRecord(ctx, table);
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
  DataFile& dataFile = *tableStateOf(ctx)->dataFile;
  if (ErrorCode error = commit(dataFile).asResult()) return error;
  truncateToUsed(dataFile);
  return 0;
}

// The end of a BUILD that the program deferred: it hears of a failure and of the end,
// and may answer that it cancelled the build.
ErrorCode tellBuildEnded(DriverContext& ctx, ErrorCode result) {
  if ((ctx.optionFlags & kFlagBuildRunning) == 0) return result;
  if (result != 0 && result != err::kNothingToReport) {
    postError(result);
    setErrorFile(ctx.block);
  }
  const std::intptr_t answer =
      runtime::sendMessage({runtime::kEventBuildDone, 1, reinterpret_cast<std::intptr_t>(ctx.block)});
  if (answer != 0 && result == 0) result = err::kBuildCancelled;
  return result;
}

}  // namespace

ErrorCode runBuildFrame(DriverContext& ctx, const std::function<ErrorCode()>& work) {
  const bool openHere = tableStateOf(ctx) == nullptr;
  ErrorCode result = 0;
  if (openHere) {
    result = openTable(ctx, mode::kRebuildMode, false);
    ctx.openMode = mode::kRebuildMode;
    if (TableState* table = tableStateOf(ctx)) table->openedByBuild = true;
  } else if ((ctx.openMode & mode::kAccessMask) != mode::kReadWrite) {
    result = err::kAccessDenied;
  }
  if (result == 0) {
    TableState& table = *tableStateOf(ctx);
    beginWrite(*table.dataFile);
    std::optional<BuildRunningMark> mark;
    if (ctx.optionFlags & kFlagBuildRunning) mark.emplace(*table.dataFile, ctx);
    result = work();
  }
  // Every BUILD ends the request to rebuild from scratch, whatever its outcome.
  ctx.fullBuild = false;
  if (openHere) {
    const ErrorCode closed = closeTable(ctx, result != 0);
    if (result == 0) result = closed;
  }
  return tellBuildEnded(ctx, result);
}

ErrorCode rebuildTable(DriverContext& ctx, bool pack, KeyRebuild rebuildKey) {
  return runBuildFrame(ctx, [&] { return rebuildOpenTable(ctx, pack, rebuildKey); });
}

namespace {
bool buildsElsewhere(const DataFile* file, const DriverContext& ctx) {
  for (const auto& [dataFile, builder] : buildsRunning())
    if (dataFile == file && builder != &ctx) return true;
  return false;
}
}  // namespace

bool dataFileBuildsElsewhere(const DriverContext& ctx) {
  const TableState* table = tableStateOf(ctx);
  return table != nullptr && table->dataFile && buildsElsewhere(table->dataFile.get(), ctx);
}

ErrorCode refuseWhileBuildingElsewhere(const DriverContext& ctx, const std::string& path) {
  if (buildsRunning().empty()) return 0;
  const DataFile* file = registeredDataFile(path);
  return file != nullptr && buildsElsewhere(file, ctx) ? err::kBuildInProgress : 0;
}

}  // namespace kestrand

#include "records/key_build.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/temp_file.h"
#include "records/counters.h"
#include "records/key_entry.h"
#include "records/key_tables.h"
#include "records/record_filter.h"
#include "records/record_image.h"
#include "records/record_reports.h"
#include "runtime/external_sorter.h"
#include "runtime/filter_expression.h"
#include "runtime/message_queue.h"
#include "store/commit.h"
#include "store/corruption.h"
#include "store/page_cache.h"
#include "store/page_tree.h"
#include "store/record_tree.h"
#include "store/store_cursor.h"
#include "tables/table_state.h"

namespace kestrand {

namespace {

// The clean pages the scan of a build keeps of the table's file: it reads each page
// once, so keeping them only takes memory (a file's own budget, when smaller, stays).
constexpr uint64_t kBuildCacheBudget = uint64_t{4} << 20;

// A key store with this many dirty pages is committed before the merge goes on, so that
// the cache does not grow with the key.
constexpr uint32_t kCheckpointDirtyPages = 400;

// The lower of two "lowest record numbers", 0 counting as none (larger than any).
uint32_t lowestOf(uint32_t a, uint32_t b) { return uint32_t(a - 1) < uint32_t(b - 1) ? a : b; }

bool hasPrefix(const StoreRecord& record, const uint8_t* prefix) {
  return record.keyLength >= kTableOwnedPrefixBytes && std::memcmp(record.bytes(), prefix, kTableOwnedPrefixBytes) == 0;
}

// The stored record after `at`, stepping inside its page while it can. The key is
// copied before a search leaves the page: the search may let the page go.
StoreRecord* nextStored(DataFile& store, StoreRecord* at) {
  if (at->subtreeSize != 0) {
    if (StoreRecord* next = treeSuccessor(at)) return next;
  }
  const RecordPtr key = copyKey(*at);
  return findAfter(store, *key);
}

// Lowers a data file's cache budget for as long as it lives.
class CacheBudgetScope {
 public:
  CacheBudgetScope(DataFile& dataFile, uint64_t budget) : dataFile_(&dataFile), saved_(cacheBudget(dataFile)) {
    if (budget < saved_) setCacheBudget(dataFile, budget);
  }
  ~CacheBudgetScope() { restore(); }
  void restore() {
    if (dataFile_ != nullptr) setCacheBudget(*dataFile_, saved_);
    dataFile_ = nullptr;
  }
  CacheBudgetScope(const CacheBudgetScope&) = delete;
  CacheBudgetScope& operator=(const CacheBudgetScope&) = delete;

  // The data file went with its table (closed by the program during an event).
  void forget() { dataFile_ = nullptr; }

 private:
  DataFile* dataFile_;
  uint64_t saved_;
};

struct KeyBuild {
  DriverContext& ctx;
  TableState& table;
  const KeyDescriptor& key;
  KeyTableState& state;
  const runtime::FilterExpression* filter;
  CacheBudgetScope& budget;
  std::size_t keyIndex;
  std::size_t keyTotal;
  uint32_t start = 0;
  uint32_t entryCount = 0;
  uint32_t toDo = 0;
  uint32_t done = 0;
  uint32_t lowestDuplicate = 0;

  bool dynamic() const { return key.isDynamic(); }
  uint8_t keyNumber() const { return uint8_t(key.number); }
};

// A dynamic index starts from a new, empty store of its own with zeroed counters.
void renewPrivateStore(KeyBuild& build) {
  KeyTableState& state = build.state;
  auto fresh = std::make_unique<DataFile>();
  initDataFile(*fresh);
  // Cursors on the old store leave its pages before it goes.
  cursorInit(state.countersCursor, *fresh);
  if (build.table.positionCursor.dataFile == state.store) cursorInit(build.table.positionCursor, *fresh);
  state.privateFile = std::move(fresh);
  state.store = state.privateFile.get();
  cursorSet(state.countersCursor, countersRecord(build.table.tableNumber, build.keyNumber()), true);
}

// Erases the key's entries of records numbered `start` or above; the entries left.
uint32_t eraseEntriesFrom(KeyBuild& build) {
  DataFile& store = *build.state.store;
  uint8_t prefix[kTableOwnedPrefixBytes];
  putTableOwnedPrefix(prefix, build.table.tableNumber.data(), build.keyNumber());
  RecordPtr resume = makeStoreRecord(prefix, kTableOwnedPrefixBytes, nullptr, 0);
  StoreRecord* at = findAfter(store, *resume);
  uint32_t left = 0;
  while (at != nullptr && hasPrefix(*at, prefix)) {
    if (nativeRecordNumber(trailingRecordNumber(*at)) < build.start) {
      ++left;
      at = nextStored(store, at);
      continue;
    }
    resume = copyKey(*at);
    eraseRecord(store, at);
    at = findAfter(store, *resume);
  }
  return left;
}

// Step 1 of every build: where its scan starts, and the key's entries and counters made
// to agree with it in the same change, so that whatever commits the file from here on
// finds the key marked incomplete from there. False when the key is complete.
bool prepareKey(KeyBuild& build) {
  const bool full = build.ctx.fullBuild;
  StoreCursor& counters = build.state.countersCursor;
  if (build.dynamic()) {
    renewPrivateStore(build);
    build.start = 1;
    build.entryCount = 0;
    return true;
  }
  build.start = full ? 1 : secondWord(counters);
  if (build.start == 0) return false;
  if (full || (build.key.flags & kKeyFlagIndex) != 0) {
    build.entryCount = eraseEntriesFrom(build);
    setCount(counters, build.entryCount);
    lowerSecondWord(counters, build.table.tableNumber, build.keyNumber(), build.start, true);
  } else {
    build.entryCount = adjustCount(counters, 0);
  }
  return true;
}

// Sets the key's count and second word and commits the key store: the checkpoint of
// the merge, and its end. A dynamic index's store is memory only and never committed.
ErrorCode checkpoint(KeyBuild& build, uint32_t secondWordValue) {
  StoreCursor& counters = build.state.countersCursor;
  setCount(counters, build.entryCount);
  if (build.dynamic()) return 0;
  lowerSecondWord(counters, build.table.tableNumber, build.keyNumber(), secondWordValue, false);
  return commit(*build.state.store).asResult();
}

// Under a deferred BUILD: EVENT:BuildKey with the progress. False when the program
// answered that it cancels. A table the program closed meanwhile ends the operation.
bool tellProgress(KeyBuild& build) {
  DriverContext& ctx = build.ctx;
  ctx.progressValue = buildProgress(build.keyIndex, build.keyTotal, build.done, build.toDo);
  const bool markedOpen = (ctx.optionFlags & kFlagOpen) == 0;
  if (markedOpen) ctx.optionFlags |= kFlagOpen;  // so that the program may close it
  const TableState* before = &build.table;
  const std::intptr_t answer = runtime::sendMessage(
      {runtime::kEventBuildKey, std::intptr_t(ctx.progressValue), reinterpret_cast<std::intptr_t>(ctx.block)});
  if ((ctx.optionFlags & kFlagOpen) == 0 || tableStateOf(ctx) != before) {
    build.budget.forget();
    reportCorruption(kReportTableClosedDuringBuild);
  }
  if (markedOpen) ctx.optionFlags &= ~kFlagOpen;
  return answer == 0;
}

uint32_t progressMask(const DriverContext& ctx) {
  const uint32_t frequency = std::clamp<uint32_t>(ctx.progressFrequency, 1, 100);
  return (frequency - 1) * 256 + 127;
}

// Step 2: every record from `start` on whose value is not null (and that passes the
// filter) goes into the sorter as its encoded value and record number. The program's
// record buffer is left alone: the records are read into a buffer of the build's own.
ErrorCode scanRecords(KeyBuild& build, runtime::ExternalSorter& sorter) {
  DriverContext& ctx = build.ctx;
  DataFile& dataFile = *build.table.dataFile;
  const KeyCollation collation = keyCollation(build.table);
  const uint32_t valueLength = keyValueLength(build.key);
  std::vector<uint8_t> image(ctx.recordLength);
  std::vector<uint8_t> element(valueLength + kRecordNumberBytes);
  const RecordFilterFields fields(ctx, image.data());
  const bool deferred = (ctx.optionFlags & kFlagBuildRunning) != 0;
  const uint32_t mask = progressMask(ctx);

  uint8_t prefix[kTableOwnedPrefixBytes];
  putTableOwnedPrefix(prefix, build.table.tableNumber.data(), kDataRecordType);
  RecordPtr resume = dataRecord(build.table.tableNumber, recordNumberFrom(build.start - 1), 0);
  StoreRecord* at = findAfter(dataFile, *resume);
  while (at != nullptr && hasPrefix(*at, prefix)) {
    if (at->keyLength == kTableOwnedPrefixBytes + kRecordNumberBytes) {
      if (at->dataLength() != ctx.recordLength) reportCorruption(kReportDataRecordLength);
      if (!keyValueIsNull(build.key, at->dataBytes())) {
        if (!image.empty()) std::memcpy(image.data(), at->dataBytes(), image.size());
        toProgramForm(ctx, build.table, image.data());
        if (build.filter == nullptr || build.filter->holds(fields)) {
          encodeKeyValue(build.key, image.data(), element.data(), collation);
          std::memcpy(element.data() + valueLength, at->bytes() + kTableOwnedPrefixBytes, kRecordNumberBytes);
          if (!sorter.add(element.data())) return err::kFileSystemError;
        }
      }
    }
    if (deferred && (build.done & mask) == 0) {
      resume = copyKey(*at);  // the program may change the file while it is told
      if (!tellProgress(build)) return err::kBuildCancelled;
      at = findAfter(dataFile, *resume);
    } else {
      at = nextStored(dataFile, at);
    }
    ++build.done;
  }
  return 0;
}

// Step 3: the sorted entries go into the key store in ascending order. A value a
// unique key holds already is refused; the lowest refused record is remembered. When
// the key held no entries at the start, the store cannot hold any of these values:
// equal values then meet only one after the other in the sorted stream, and each entry
// goes into the page of the one before it (nothing lies between them), as a search
// from the root would place it.
ErrorCode mergeEntries(KeyBuild& build, runtime::ExternalSorter& sorter) {
  DataFile& store = *build.state.store;
  const uint32_t valueLength = keyValueLength(build.key);
  const uint32_t keyLength = keyEntryKeyLength(build.key);
  const uint32_t total = kKeyValueOffset + valueLength + kRecordNumberBytes;
  const bool unique = (build.key.flags & kKeyFlagDup) == 0;
  const bool lookFirst = unique || (build.key.flags & kKeyFlagIndex) == 0;
  const bool storeHoldsEntries = build.entryCount > 0;
  uint8_t prefix[kTableOwnedPrefixBytes];
  putTableOwnedPrefix(prefix, build.table.tableNumber.data(), build.keyNumber());
  std::vector<uint8_t> previousValue;
  StoreCursor inserted;
  cursorInit(inserted, store);
  if (!sorter.finish()) return err::kFileSystemError;
  while (const uint8_t* element = sorter.take()) {
    if (!storeHoldsEntries && unique) {
      if (!previousValue.empty() && std::memcmp(previousValue.data(), element, valueLength) == 0) {
        RecordNumber number;
        std::memcpy(number.data(), element + valueLength, kRecordNumberBytes);
        build.lowestDuplicate = lowestOf(build.lowestDuplicate, nativeRecordNumber(number));
        continue;
      }
      previousValue.assign(element, element + std::max<uint32_t>(valueLength, 1));
    }
    RecordPtr entry = newStoreRecord(keyLength, total - keyLength);
    std::memcpy(entry->bytes(), prefix, kTableOwnedPrefixBytes);
    std::memcpy(entry->bytes() + kKeyValueOffset, element, valueLength + kRecordNumberBytes);
    if (storeHoldsEntries) {
      if (lookFirst) {
        if (const StoreRecord* existing = findExact(store, *entry)) {
          const RecordNumber number = entryRecordNumber(*entry);
          if (unique && entryRecordNumber(*existing) != number)
            build.lowestDuplicate = lowestOf(build.lowestDuplicate, nativeRecordNumber(number));
          continue;
        }
      }
      insertRecord(store, std::move(entry));
    } else {
      store.setModified(true);
      cursorInsert(inserted, std::move(entry));
    }
    ++build.entryCount;
    if (!build.dynamic() && store.dirtyPageCount() >= kCheckpointDirtyPages) {
      if (ErrorCode error = checkpoint(build, lowestOf(build.lowestDuplicate, build.start))) return error;
    }
  }
  return sorter.failed() ? err::kFileSystemError : 0;
}

}  // namespace

uint16_t buildProgress(std::size_t keyIndex, std::size_t keyTotal, uint32_t done, uint32_t toDo) {
  if (keyTotal == 0) return 0;
  const auto rounded = [](uint64_t numerator, uint64_t denominator) {
    return denominator == 0 ? 0 : (numerator + denominator / 2) / denominator;
  };
  uint64_t progress = rounded(uint64_t(keyIndex > 0 ? keyIndex - 1 : 0) * 100, keyTotal);
  if (done > 0 && toDo > 0 && keyTotal <= 100) progress += rounded(uint64_t(done) * 100, uint64_t(toDo) * keyTotal);
  return uint16_t(std::min<uint64_t>(progress, 100));
}

ErrorCode buildKey(DriverContext& ctx, std::size_t k, std::size_t keyIndex, std::size_t keyTotal,
                   const runtime::FilterExpression* filter) {
  TableState* table = tableStateOf(ctx);
  if (table == nullptr || !table->dataFile || k >= ctx.keys.size() || k >= table->keyStates.size())
    return err::kFileNotOpen;
  const KeyDescriptor& key = *ctx.keys[k];
  if (key.components.empty()) return 0;  // a dynamic index without its components yet
  CacheBudgetScope budget(*table->dataFile, kBuildCacheBudget);
  KeyBuild build{ctx, *table, key, *table->keyStates[k], filter, budget, keyIndex, keyTotal};
  if (!prepareKey(build)) return 0;

  const uint32_t records = adjustCount(*table->dataCursor, 0);
  build.toDo = records > build.entryCount ? records - build.entryCount : 0;
  runtime::ExternalSorter sorter(keyValueLength(key) + kRecordNumberBytes, platform::temporaryDirectory());
  if (ErrorCode error = scanRecords(build, sorter)) return error;
  budget.restore();
  if (ErrorCode error = mergeEntries(build, sorter)) return error;
  if (ErrorCode error = checkpoint(build, build.lowestDuplicate)) return error;
  return build.lowestDuplicate != 0 ? err::kCreatesDuplicateKey : 0;
}

ErrorCode rebuildKeyFromRecords(DriverContext& ctx, std::size_t k, std::size_t keyIndex, std::size_t keyTotal) {
  return buildKey(ctx, k, keyIndex, keyTotal, nullptr);
}

}  // namespace kestrand

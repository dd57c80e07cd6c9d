/*
 * Rebuilds a key from scratch. First every entry of key k is erased from its store. Then the
 * table's data records are walked in key order, each one is converted to program form, and an
 * entry is inserted for every value that is not null. Both files are opened for writing, once only
 * when the key shares the data file. Afterwards the count is set to the number of entries inserted
 * and the second word is set to 0. A duplicate on a unique key skips that record and makes the
 * result 40, but the walk goes on.
 */
#include "records/key_rescan.h"

#include <vector>

#include "records/counters.h"
#include "records/key_entry.h"
#include "records/key_tables.h"
#include "records/record_image.h"
#include "store/data_file_access.h"
#include "store/record_tree.h"
#include "tables/table_state.h"

namespace kestrand {

namespace {

// The first stored record after `from` whose key begins with the `length` bytes of
// `prefix`, or null.
StoreRecord* nextWithPrefix(DataFile& store, const StoreRecord& from, const uint8_t* prefix, uint32_t length) {
  StoreRecord* next = findAfter(store, from);
  // Stored records are in key order, so the first record past `from` that lacks the prefix ends
  // the run.
  if (next == nullptr || next->keyLength < length || std::memcmp(next->bytes(), prefix, length) != 0) return nullptr;
  return next;
}

}  // namespace

ErrorCode rebuildKeyByRescan(DriverContext& ctx, std::size_t k, std::size_t, std::size_t) {
  TableState* table = tableStateOf(ctx);
  if (table == nullptr || !table->dataFile || k >= ctx.keys.size() || k >= table->keyStates.size())
    return err::kFileNotOpen;
  const KeyDescriptor& key = *ctx.keys[k];
  if (key.isDynamic()) return 0;
  KeyTableState& state = *table->keyStates[k];
  DataFile& store = *state.store;
  DataFile& dataFile = *table->dataFile;
  beginWrite(dataFile);
  if (&store != &dataFile) beginWrite(store);

  uint8_t entryPrefix[kTableOwnedPrefixBytes];
  putTableOwnedPrefix(entryPrefix, table->tableNumber.data(), uint8_t(key.number));
  const RecordPtr entryStart = makeStoreRecord(entryPrefix, kTableOwnedPrefixBytes, nullptr, 0);
  // Each pass searches again from the bare prefix. Erasing the first entry makes the one after it
  // first, so the loop ends when none are left.
  while (StoreRecord* entry = nextWithPrefix(store, *entryStart, entryPrefix, kTableOwnedPrefixBytes))
    eraseRecord(store, entry);

  uint8_t dataPrefix[kTableOwnedPrefixBytes];
  putTableOwnedPrefix(dataPrefix, table->tableNumber.data(), kDataRecordType);
  RecordPtr at = makeStoreRecord(dataPrefix, kTableOwnedPrefixBytes, nullptr, 0);
  const KeyCollation collation = keyCollation(*table);
  std::vector<uint8_t> image(ctx.recordLength);
  uint32_t entries = 0;
  ErrorCode result = 0;
  while (StoreRecord* stored = nextWithPrefix(dataFile, *at, dataPrefix, kTableOwnedPrefixBytes)) {
    // A data record's key is the owned prefix followed by a 4-byte record number, and its data is
    // exactly one record image.
    if (stored->dataLength() != ctx.recordLength || stored->keyLength != kTableOwnedPrefixBytes + 4) {
      at = copyKey(*stored);  // not a record of this declaration: left for the checker
      continue;
    }
    RecordNumber number{};
    std::memcpy(number.data(), stored->bytes() + kTableOwnedPrefixBytes, number.size());
    if (!image.empty()) std::memcpy(image.data(), stored->dataBytes(), image.size());
    // The position is copied before any insert, so the walk resumes after this record even though
    // `stored` may no longer be valid.
    at = copyKey(*stored);  // before the tree changes under `stored`
    toProgramForm(ctx, *table, image.data());
    // A null value under OPT gets no entry and is not counted.
    if (keyValueIsNull(key, image.data())) continue;
    RecordPtr entry = makeKeyEntry(key, table->tableNumber, image.data(), number, collation);
    // The record whose value is met later is the one left without an entry. The result stays 40
    // even if later records insert cleanly.
    if ((key.flags & kKeyFlagDup) == 0 && findExact(store, *entry) != nullptr) {
      result = err::kCreatesDuplicateKey;
      continue;
    }
    insertRecord(store, std::move(entry));
    ++entries;
  }
  setCount(state.countersCursor, entries);
  // A lowest-missing number of 0 marks the key as complete.
  lowerSecondWord(state.countersCursor, table->tableNumber, uint8_t(key.number), 0, false);
  return result;
}

}  // namespace kestrand

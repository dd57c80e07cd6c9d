/*
 * Brings every stored key of a table in step with one record's change, by building the old and new
 * entries with entryFor and comparing them. For a maintained key a new entry is inserted after a
 * uniqueness check, the record's own old entry is erased, and the counter is adjusted by the net
 * change. For an INDEX key, or any key while suspended, no entry is written; instead the counters'
 * second word is lowered to the record's number. A duplicate on a unique key undoes the earlier
 * keys by calling maintainKeys again with the two images swapped.
 */
#include "records/key_maintenance.h"

#include "records/counters.h"
#include "records/key_entry.h"
#include "records/key_tables.h"
#include "store/record_tree.h"

namespace kestrand {

namespace {

// The key's entry for an image, none for no image or a null value under OPT.
RecordPtr entryFor(const KeyDescriptor& key, const TableState& table, const uint8_t* image, const RecordNumber& number,
                   const KeyCollation& collation) {
  // No image stands for a record that is new or gone. A null value under OPT also gives no entry,
  // so the key then holds nothing for the record.
  if (image == nullptr || keyValueIsNull(key, image)) return nullptr;
  return makeKeyEntry(key, table.tableNumber, image, number, collation);
}

}  // namespace

ErrorCode maintainKeys(DriverContext& ctx, TableState& table, const uint8_t* newImage, const uint8_t* oldImage,
                       const RecordNumber& number, bool suspended, std::size_t keyCount) {
  const KeyCollation collation = keyCollation(table);
  const uint32_t native = nativeRecordNumber(number);
  // The loop stops at the shortest of keyCount, the declared keys and the table's key states. The
  // undo call relies on this: it passes keyCount equal to the failing key's index, so that key and
  // the ones after it are not touched.
  for (std::size_t k = 0; k < keyCount && k < ctx.keys.size() && k < table.keyStates.size(); ++k) {
    const KeyDescriptor& key = *ctx.keys[k];
    if (key.isDynamic()) continue;
    KeyTableState& state = *table.keyStates[k];
    // An INDEX key is never maintained by writes, whatever `suspended` says.
    const bool unmaintained = suspended || (key.flags & kKeyFlagIndex) != 0;
    const uint8_t subject = uint8_t(key.number);
    if (unmaintained) {
      // Already missing from here on: nothing more to remember.
      const uint32_t missingFrom = secondWord(state.countersCursor);
      if (missingFrom != 0 && native >= missingFrom) continue;
    }
    RecordPtr oldEntry = entryFor(key, table, oldImage, number, collation);
    RecordPtr newEntry = entryFor(key, table, newImage, number, collation);
    // An unchanged value needs no work. This is also what keeps the record's own entry from
    // counting as a duplicate below.
    if (oldEntry && newEntry && compareKeys(*oldEntry, *newEntry) == 0) continue;
    if (unmaintained) {
      lowerSecondWord(state.countersCursor, table.tableNumber, subject, native, true);
      continue;
    }
    DataFile& store = *state.store;
    int32_t delta = 0;
    if (newEntry) {
      // For a unique key, findExact finds another record's entry that holds the same value.
      if ((key.flags & kKeyFlagDup) == 0 && findExact(store, *newEntry) != nullptr) {
        // Swapping the images and stopping at k restores keys 0 .. k-1. Passing false means the
        // keys that were maintained get their entries back.
        maintainKeys(ctx, table, oldImage, newImage, number, false, k);
        return err::kCreatesDuplicateKey;
      }
      insertRecord(store, std::move(newEntry));
      delta = 1;
    }
    if (oldEntry) {
      StoreRecord* stored = findExact(store, *oldEntry);
      // Only the record's own entry is erased, so an entry with this value that belongs to another
      // record stays.
      if (stored != nullptr && entryRecordNumber(*stored) == number) {
        eraseRecord(store, stored);
        delta -= 1;
      }
    }
    // The counter changes by +1 for an insert alone, by -1 for an erase alone, and not at all when
    // both happen.
    if (delta != 0) adjustCount(state.countersCursor, delta);
  }
  return 0;
}

}  // namespace kestrand

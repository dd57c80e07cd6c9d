/*
 * Carries out the SET and RESET forms and the NEXT, PREVIOUS, SKIP, EOF and BOF steps over the
 * position kept in the open TableState: positionKey, positionState, positionProbe and the reusable
 * positionCursor. startSequence chooses an order and builds a fresh probe, and lookUp turns state
 * plus probe into one stored record for a step in either direction. After a step, moveTo replaces
 * the probe with a copy of what was found and collapses the state to a plain step in record or key
 * order. fetchStep reads the data record through readWithHold, step moves without reading or only
 * tests, and any step before a SET or RESET finds no probe and answers kRecordNotAvailable.
 */
#include "records/sequence.h"

#include <algorithm>
#include <cstring>

#include "records/key_entry.h"
#include "records/key_tables.h"
#include "records/positions.h"
#include "records/record_image.h"
#include "records/record_read.h"
#include "records/state_flags.h"
#include "store/record_tree.h"
#include "store/store_cursor.h"
#include "tables/table_state.h"

namespace kestrand {

namespace {

// The values are the numbers kept in TableState::positionState; lookUp switches on them and moveTo
// leaves only kStepByRecord or kStepByKey.
enum PositionState : uint8_t {
  kStepByRecord = 0,
  kStepByKey = 1,
  kFileEnd = 2,
  kNearRecord = 3,
  kKeyValueThenRecords = 4,
  kKeyEnd = 5,
  kNearEntry = 6,
  kKeyValue = 7,
  kRecordThenKey = 8,
};

// kFetch reads the record found (fetchStep), kMove only moves the probe (SKIP), kTest answers
// whether anything lies there and moves nothing (EOF, BOF).
enum class Mode { kFetch, kMove, kTest };

// Null when the context holds no TableState or its data file is unset; every caller turns null
// into kFileNotOpen.
TableState* openTable(const OperationCall& call) {
  TableState* table = tableStateOf(*call.context);
  return table != nullptr && table->dataFile ? table : nullptr;
}

// The key's number must index keyStates, since storeOf dereferences keyStates[number];
// startSequence refuses other keys with kInvalidKeyFile.
bool knowsKey(const TableState& table, const KeyDescriptor* key) {
  return key != nullptr && key->number < table.keyStates.size();
}

// Key entries are looked up in the key's own store, data records and record order in the table's
// data file.
DataFile& storeOf(TableState& table, const KeyDescriptor* key) {
  return key != nullptr ? *table.keyStates[key->number]->store : *table.dataFile;
}

uint8_t typeOf(const KeyDescriptor* key) { return key != nullptr ? uint8_t(key->number) : kDataRecordType; }

// A found record counts only when it is the table's and of the type looked for.
const StoreRecord* accepted(const StoreRecord* found, const TableState& table, uint8_t type) {
  // A key too short to hold the table number and the type byte cannot be the table's; a null found
  // stays null.
  if (found == nullptr || found->keyLength < kTableOwnedPrefixBytes) return nullptr;
  if (!keyHasTableNumber(found->bytes(), found->keyLength, table.tableNumber.data())) return nullptr;
  return found->bytes()[kTableNumberBytes] == type ? found : nullptr;
}

// Forward, the bare prefix of the type is the probe and findAfter gives the first key after it;
// backward, the prefix carries type + 1 and findBefore gives the last key before it, so for type 3
// the probe is the prefix with 4. accepted drops a result of another table or type, which is how
// an empty type answers null.
const StoreRecord* firstOrLast(DataFile& store, const TableState& table, uint8_t type, bool forward) {
  RecordPtr probe = newStoreRecord(kTableOwnedPrefixBytes, 0);
  putTableOwnedPrefix(probe->bytes(), table.tableNumber.data(), forward ? type : uint8_t(type + 1));
  return accepted(forward ? findAfter(store, *probe) : findBefore(store, *probe), table, type);
}

// Only a strict neighbour of the probe, never the probe's own key.
const StoreRecord* beside(DataFile& store, const StoreRecord& probe, const TableState& table, uint8_t type,
                          bool forward) {
  return accepted(forward ? findAfter(store, probe) : findBefore(store, probe), table, type);
}

// A step from the probe to its neighbour, through the table's position cursor: while
// the cursor stands on the probe's key, the neighbour usually lies in the same leaf.
const StoreRecord* stepFrom(TableState& table, DataFile& store, const StoreRecord& probe, uint8_t type,
                            bool forward) {
  StoreCursor& cursor = table.positionCursor;
  // The cursor is set again when it stands in another store, on nothing, or on another key (after
  // a SET, or after other work moved it); only then is a fresh descent needed.
  if (cursor.dataFile != &store || cursor.current == nullptr || compareKeys(*cursor.current, probe) != 0) {
    cursorInit(cursor, store);
    cursorSet(cursor, copyKey(probe), false);
  }
  return accepted(cursorStep(cursor, forward), table, type);
}

// Tries the probe's exact key first, so a SET onto an existing record or entry finds it rather
// than its neighbour.
const StoreRecord* equalOrBeside(DataFile& store, const StoreRecord& probe, const TableState& table, uint8_t type,
                                 bool forward) {
  if (const StoreRecord* equal = accepted(findExact(store, probe), table, type)) return equal;
  return beside(store, probe, table, type, forward);
}

// A data-record key for that number with no data; with number 0 it serves SETfile, whose lookUp
// ignores the probe.
RecordPtr recordOrderProbe(const TableState& table, const RecordNumber& number) {
  return dataRecord(table.tableNumber, number, 0);
}

// The record the state prescribes for a step in the given direction, or null.
const StoreRecord* lookUp(DriverContext& ctx, TableState& table, bool forward) {
  const KeyDescriptor* key = table.positionKey;
  StoreRecord& probe = *table.positionProbe;
  switch (table.positionState) {
    case kStepByRecord:
      return stepFrom(table, *table.dataFile, probe, kDataRecordType, forward);
    case kStepByKey:
      return stepFrom(table, storeOf(table, key), probe, typeOf(key), forward);
    case kNearEntry:
      return equalOrBeside(storeOf(table, key), probe, table, typeOf(key), forward);
    case kFileEnd:
      return firstOrLast(*table.dataFile, table, kDataRecordType, forward);
    case kNearRecord:
      if (const StoreRecord* near = equalOrBeside(*table.dataFile, probe, table, kDataRecordType, forward))
        return near;
      // When nothing lies at or beyond the record in either direction, the table's last data
      // record is taken whatever the direction.
      return firstOrLast(*table.dataFile, table, kDataRecordType, false);
    case kKeyValueThenRecords:
    case kKeyValue: {
      // The first of the value going forward, the last going backward.
      setEntryRecordNumber(probe, recordNumberFrom(forward ? 0 : 0xFFFFFFFFu));
      DataFile& store = storeOf(table, key);
      // Without duplicates the value's single entry can be found exactly; with duplicates the
      // record number just written places the probe at one end of the value, so only the neighbour
      // is looked for.
      if ((key->flags & kKeyFlagDup) == 0) return equalOrBeside(store, probe, table, typeOf(key), forward);
      return beside(store, probe, table, typeOf(key), forward);
    }
    case kKeyEnd:
      return firstOrLast(storeOf(table, key), table, typeOf(key), forward);
    case kRecordThenKey: {
      const RecordNumber start = entryRecordNumber(probe);
      // Record number 0 stands for no record: the step goes straight to the key's last entry, as
      // it does when that record is gone.
      if (nativeRecordNumber(start) != 0) {
        if (const StoreRecord* record = findDataRecord(ctx, table, start)) return record;
      }
      return firstOrLast(storeOf(table, key), table, typeOf(key), false);
    }
    default:
      return nullptr;
  }
}

// With keyOnly the data part is dropped: a record-order probe needs only the key.
RecordPtr copyOf(const StoreRecord& record, bool keyOnly) {
  const uint32_t dataLength = keyOnly ? 0 : record.dataLength();
  RecordPtr copy = newStoreRecord(record.keyLength, dataLength);
  std::memcpy(copy->bytes(), record.bytes(), record.keyLength + dataLength);
  return copy;
}

// The byte after the table number is the record's type.
bool isDataRecord(const StoreRecord& record) { return record.bytes()[kTableNumberBytes] == kDataRecordType; }

// After a step: the probe moves to what was found (`reached`, a copy) and the state becomes
// that of a step in the order now in use.
void moveTo(DriverContext& ctx, TableState& table, const StoreRecord& reached) {
  // SETfilekey finds its first record by key value, then the sequence goes on in record order: the
  // key is dropped and the probe becomes the data-record key of the entry's trailing record
  // number, so the state below becomes kStepByRecord.
  if (table.positionState == kKeyValueThenRecords) {
    table.positionKey = nullptr;
    table.positionProbe = recordOrderProbe(table, trailingRecordNumber(reached));
  } else if (table.positionState == kRecordThenKey && isDataRecord(reached)) {
    // The entry of the record reached, made from its image in program form.
    std::vector<uint8_t> image(reached.bytes() + reached.keyLength, reached.bytes() + reached.totalLength);
    // The stored data is fitted to the context's record length before conversion, padded or cut,
    // so makeKeyEntry reads a full image.
    image.resize(ctx.recordLength);
    toProgramForm(ctx, table, image.data());
    table.positionProbe = makeKeyEntry(*table.positionKey, table.tableNumber, image.data(),
                                       trailingRecordNumber(reached), keyCollation(table));
  } else {
    // A key entry's data is its record number (unique keys): the probe keeps it.
    table.positionProbe = copyOf(reached, table.positionKey == nullptr);
  }
  // Only the two plain step states remain after any step, whatever state it began in.
  table.positionState = table.positionKey != nullptr ? kStepByKey : kStepByRecord;
}

// The lambda hands readWithHold the data record to read. Each pass copies what lookUp found into
// reached, since later lookups such as findDataRecord must not invalidate it. A key entry whose
// record is missing moves the probe past it and the loop looks again, so a run of orphan entries
// costs several passes but is never returned.
ErrorCode fetchStep(OperationCall& call, TableState& table, bool forward) {
  DriverContext& ctx = *call.context;
  RecordPtr reached;
  ErrorCode result = readWithHold(call, table, [&]() -> const StoreRecord* {
    for (;;) {
      reached.reset();
      const StoreRecord* found = lookUp(ctx, table, forward);
      if (found == nullptr) return nullptr;
      reached = copyOf(*found, false);
      if (isDataRecord(*reached)) return found;
      // A key entry whose record is missing is passed over.
      if (const StoreRecord* record = findDataRecord(ctx, table, trailingRecordNumber(*reached))) return record;
      moveTo(ctx, table, *reached);
    }
  });
  if (result == 0) {
    // On success the probe moves to what lookUp found, the key entry rather than its data record
    // in key order.
    moveTo(ctx, table, *reached);
  } else if (result == err::kRecordNotFound && !reached) {
    result = err::kRecordNotAvailable;
  }
  return result;
}

ErrorCode step(OperationCall& call, Mode mode, bool forward) {
  TableState* table = openTable(call);
  if (table == nullptr) return err::kFileNotOpen;
  // No probe means no SET or RESET has been made on this open table.
  if (!table->positionProbe) return err::kRecordNotAvailable;
  if (mode == Mode::kFetch) return fetchStep(call, *table, forward);
  const StoreRecord* found = lookUp(*call.context, *table, forward);
  if (mode == Mode::kTest) {
    // Test answers 1 when nothing lies in that direction, and the call itself always succeeds.
    call.result = found == nullptr ? 1 : 0;
    return 0;
  }
  if (found == nullptr) {
    // A move that finds nothing discards the pending HOLD, WATCH and NOMEMO requests.
    table->stateFlags &= ~kStateReadRequests;
    return err::kRecordNotAvailable;
  }
  // A copy is taken before moveTo replaces the probe, the same way fetchStep hands over its copy.
  RecordPtr reached = copyOf(*found, false);
  moveTo(*call.context, *table, *reached);
  return 0;
}

// Every SET and RESET: the order's key and a fresh probe (made from the record buffer
// for a key, empty for record order).
ErrorCode startSequence(OperationCall& call, const KeyDescriptor* key, uint8_t state,
                        uint32_t recordNumber = 0) {
  DriverContext& ctx = *call.context;
  TableState* table = openTable(call);
  if (table == nullptr) return err::kFileNotOpen;
  if (key != nullptr && !knowsKey(*table, key)) return err::kInvalidKeyFile;
  table->positionKey = key;
  table->positionState = state;
  table->positionProbe = key != nullptr ? makeKeyEntry(*key, table->tableNumber, ctx.recordBuffer,
                                                       recordNumberFrom(recordNumber), keyCollation(*table))
                                        : recordOrderProbe(*table, recordNumberFrom(recordNumber));
  return 0;
}

}  // namespace

ErrorCode setFile(OperationCall& call) { return startSequence(call, nullptr, kFileEnd); }

ErrorCode setFileKey(OperationCall& call) { return startSequence(call, call.key, kKeyValueThenRecords); }

ErrorCode setFilePtr(OperationCall& call) {
  const int32_t pointer = call.signedWord(0);
  // A pointer of 0 or less behaves as SETfile; SETfileptr(5) makes record 5 the probe, and NEXT
  // then reads record 5, or else the one after it.
  if (pointer <= 0) return startSequence(call, nullptr, kFileEnd);
  return startSequence(call, nullptr, kNearRecord, uint32_t(pointer));
}

ErrorCode setKey(OperationCall& call) { return startSequence(call, call.key, kKeyEnd); }

ErrorCode setKeyKey(OperationCall& call) { return startSequence(call, call.key, kKeyValue); }

ErrorCode setKeyPtr(OperationCall& call) {
  const int32_t pointer = call.signedWord(1);
  if (pointer <= 0) return startSequence(call, call.key, kKeyEnd);
  return startSequence(call, call.key, kRecordThenKey, uint32_t(pointer));
}

// The record number is taken unsigned here, unlike the signed pointers of SETfileptr and
// SETkeyptr.
ErrorCode setKeyKeyPtr(OperationCall& call) { return startSequence(call, call.key, kNearEntry, call.word(1)); }

ErrorCode resetFile(OperationCall& call) {
  // The first kRecordNumberBytes bytes of the position string are the stored record number.
  const std::string position = positionOfLength(call.text1, kRecordNumberBytes);
  RecordNumber number{};
  std::copy_n(position.begin(), kRecordNumberBytes, number.begin());
  return startSequence(call, nullptr, kNearRecord, nativeRecordNumber(number));
}

ErrorCode resetKey(OperationCall& call) {
  // The probe is first built from the record buffer, then its value and record number are
  // overwritten from the position string, which holds the record number first and then the key
  // value: for a 10-byte value, kRecordNumberBytes + 10 bytes.
  if (ErrorCode refused = startSequence(call, call.key, kNearEntry)) return refused;
  // startSequence succeeded, so the table exists.
  TableState& table = *tableStateOf(*call.context);
  const uint32_t valueLength = keyValueLength(*call.key);
  const std::string position = positionOfLength(call.text1, kRecordNumberBytes + valueLength);
  RecordNumber number{};
  std::copy_n(position.begin(), kRecordNumberBytes, number.begin());
  std::copy_n(position.begin() + kRecordNumberBytes, valueLength, entryKeyValue(*table.positionProbe));
  setEntryRecordNumber(*table.positionProbe, number);
  return 0;
}

ErrorCode nextRecord(OperationCall& call) { return step(call, Mode::kFetch, true); }

ErrorCode previousRecord(OperationCall& call) { return step(call, Mode::kFetch, false); }

ErrorCode skipRecords(OperationCall& call) {
  const int32_t count = call.signedWord(0);
  const bool forward = count > 0;
  // Widened before negating, so a count of -2147483648 becomes 2147483648 steps rather than
  // overflowing.
  const int64_t steps = count < 0 ? -int64_t{count} : int64_t{count};
  for (int64_t done = 0; done < steps; ++done) {
    // Stops at the first step that finds nothing; the answer is 0 either way, and a count of 0
    // does nothing.
    if (step(call, Mode::kMove, forward) != 0) break;
  }
  return 0;
}

ErrorCode endOfFile(OperationCall& call) { return step(call, Mode::kTest, true); }

ErrorCode beginningOfFile(OperationCall& call) { return step(call, Mode::kTest, false); }

}  // namespace kestrand

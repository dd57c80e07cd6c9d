/*
 * Reads and tests records by the value of a key. findValue builds a probe entry from the record
 * buffer with a zero record number and looks it up in the key's store. getFileKey reads the record
 * of the entry it finds. The duplicate tests use the same lookup, but skip the entry of an
 * excluded record. regetKey rebuilds the exact entry from a position's record number and value,
 * and reads the record only if the stored entry still belongs to that number. Every operation
 * first checks, through knowsKey, that the table is open and the key's number indexes its key
 * states.
 */
#include "records/key_reads.h"

#include <algorithm>

#include "records/key_entry.h"
#include "records/key_tables.h"
#include "records/positions.h"
#include "records/record_image.h"
#include "records/record_read.h"
#include "store/record_tree.h"

namespace kestrand {

namespace {

// The key's state is indexed by the key's number; knowsKey checks that range before any call
// reaches here.
DataFile& keyStore(TableState& table, const KeyDescriptor& key) { return *table.keyStates[key.number]->store; }

bool knowsKey(const TableState* table, const KeyDescriptor* key) {
  return table != nullptr && table->dataFile && key != nullptr && key->number < table->keyStates.size();
}

// The entry of the buffer's value: for a unique key the one equal to the probe, for a
// key with duplicates the first of that value.
const StoreRecord* findValue(DriverContext& ctx, TableState& table, const KeyDescriptor& key) {
  // The probe's record number is zero. For a DUP key, findAfter therefore lands on the first entry
  // with this value, which is the one with the lowest record number. The value comparison below
  // rejects an entry that carries a different value.
  RecordPtr probe = makeKeyEntry(key, table.tableNumber, ctx.recordBuffer, RecordNumber{}, keyCollation(table));
  DataFile& store = keyStore(table, key);
  if ((key.flags & kKeyFlagDup) == 0) return findExact(store, *probe);
  const StoreRecord* next = findAfter(store, *probe);
  if (next == nullptr || next->keyLength != probe->keyLength || !sameKeyValue(*next, *probe)) return nullptr;
  return next;
}

// Whether another record than `excluded` already has the buffer's value of a unique key.
bool duplicates(DriverContext& ctx, TableState& table, const KeyDescriptor& key, const RecordNumber& excluded) {
  // A DUP key, a dynamic index, or a value that is null under OPT never counts as a duplicate.
  if ((key.flags & kKeyFlagDup) != 0 || key.isDynamic() || keyValueIsNull(key, ctx.recordBuffer)) return false;
  const StoreRecord* found = findValue(ctx, table, key);
  // Without the current-record option, the excluded number is the empty RecordNumber.
  return found != nullptr && trailingRecordNumber(*found) != excluded;
}

RecordNumber excludedRecord(const OperationCall& call, const TableState& table) {
  return call.excludeCurrent() ? table.currentRecord : RecordNumber{};
}

}  // namespace

ErrorCode getFileKey(OperationCall& call) {
  DriverContext& ctx = *call.context;
  TableState* table = tableStateOf(ctx);
  if (!knowsKey(table, call.key)) return err::kFileNotOpen;
  return readWithHold(call, *table, [&] { return findValue(ctx, *table, *call.key); });
}

ErrorCode regetKey(OperationCall& call) {
  DriverContext& ctx = *call.context;
  TableState* table = tableStateOf(ctx);
  if (!knowsKey(table, call.key)) return err::kFileNotOpen;
  const KeyDescriptor& key = *call.key;
  const uint32_t valueLength = keyValueLength(key);
  // The position carries kRecordNumberBytes of record number first, then the key's value.
  const std::string position = positionOfLength(call.text1, kRecordNumberBytes + valueLength);
  RecordNumber number{};
  std::copy_n(position.begin(), kRecordNumberBytes, number.begin());
  RecordPtr probe = makeKeyProbe(key, table->tableNumber);
  std::copy_n(position.begin() + kRecordNumberBytes, valueLength, entryKeyValue(*probe));
  setEntryRecordNumber(*probe, number);
  return readWithHold(call, *table, [&]() -> const StoreRecord* {
    const StoreRecord* found = findExact(keyStore(*table, key), *probe);
    // The entry must still belong to the position's record. If the record's value has changed, no
    // entry is found, or the one found is another record's, and the result is null.
    return found != nullptr && trailingRecordNumber(*found) == number ? found : nullptr;
  });
}

ErrorCode duplicateKey(OperationCall& call) {
  TableState* table = tableStateOf(*call.context);
  if (!knowsKey(table, call.key)) return err::kFileNotOpen;
  call.result = duplicates(*call.context, *table, *call.key, excludedRecord(call, *table)) ? 1 : 0;
  return 0;
}

ErrorCode duplicate(OperationCall& call) {
  DriverContext& ctx = *call.context;
  TableState* table = tableStateOf(ctx);
  if (table == nullptr || !table->dataFile) return err::kFileNotOpen;
  call.result = 0;
  for (const auto& key : ctx.keys) {
    // The keys are tried in declaration order, and the first duplicate found ends the search.
    if (knowsKey(table, key.get()) && duplicates(ctx, *table, *key, excludedRecord(call, *table))) {
      call.result = 1;
      break;
    }
  }
  return 0;
}

}  // namespace kestrand

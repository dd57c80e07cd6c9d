#include "tables/table_copy.h"

#include <algorithm>
#include <new>

#include "filelayer/mode_word.h"
#include "runtime/locale_tables.h"
#include "store/byte_coding.h"
#include "store/commit.h"
#include "store/corruption.h"
#include "store/data_file_access.h"
#include "store/key_space.h"
#include "store/page_allocation.h"
#include "store/record_tree.h"
#include "store/report_numbers.h"
#include "tables/data_file_registry.h"
#include "tables/file_copy.h"
#include "tables/table_close.h"
#include "tables/table_name.h"
#include "tables/table_open.h"
#include "tables/table_records.h"
#include "tables/table_records_delete.h"
#include "tables/table_state.h"
#include "tables/table_rebuild.h"

namespace kestrand {

namespace {

// A transaction's file cannot take part: its changes are the transaction's to commit
// or roll back, and a failing move could not drop its own.
constexpr ErrorCode kInTransaction = err::kLogoutAlreadyActive;

// Whether the name holds the separator; one within the first two characters does not
// count (searched from the end, as the declared name is).
bool namesTable(const std::string& name) {
  const std::size_t at = name.rfind("\\!");
  return at != std::string::npos && at >= 2;
}

// The last number a file's counter may issue: one more would begin with the byte of
// the table-name records (as nextNumber refuses).
constexpr uint64_t kLastNumber = (uint64_t{kTableNameKeyByte} << 24) - 1;

// Moves a number up by the base. Past the last number the counter may issue (or past
// 32 bits) the copies would collide with numbers in use, or leave a counter that can
// issue none: the copy is refused as the counter refuses, and the operation's changes
// are dropped.
uint32_t movedUp(uint32_t number, uint32_t base) {
  const uint64_t moved = uint64_t{number} + base;
  if (moved > kLastNumber) reportCorruption(kReportNumbersExhausted);
  return uint32_t(moved);
}

// A copied record of the table gets the target's table number and its record number
// moved up by the base. Returns the renumbered value (0 when the record has none).
uint32_t renumber(StoreRecord& record, const TableNumber& target, uint32_t base) {
  uint8_t* key = record.bytes();
  std::copy(target.begin(), target.end(), key);
  if (record.keyLength <= kTableNumberBytes) return 0;
  const uint8_t type = key[kTableNumberBytes];
  uint8_t* number = nullptr;
  if (type == kDataRecordType || type == kMemoSegmentType) {
    if (record.keyLength >= kTableOwnedPrefixBytes + 4) number = key + kTableOwnedPrefixBytes;
  } else if (type <= kLastKeyEntryType) {
    if (record.totalLength >= kTableOwnedPrefixBytes + 4) number = key + record.totalLength - 4;
  } else if (type == kCountersRecordType) {
    // A key's second word is the lowest record number it misses. The data's is the
    // program's own flags word, which is no record number and stays as it is.
    const bool ofKey = record.keyLength > kTableOwnedPrefixBytes && key[kTableOwnedPrefixBytes] != kDataRecordType;
    if (ofKey && record.dataLength() >= kCountersDataBytes && countersSecondWord(record) != 0) {
      const uint32_t moved = movedUp(countersSecondWord(record), base);
      setCountersSecondWord(record, moved);
      return moved;
    }
    return 0;
  }
  if (number == nullptr) return 0;
  const uint32_t moved = movedUp(loadBe32(number), base);
  storeBe32(number, moved);
  return moved;
}

// Copies every record of the source table into the target under a new table number,
// record numbers above every number the target issued; a move erases each source
// record once the next one has been found.
TableNumber copyRecords(DataFile& source, const TableNumber& from, DataFile& target, bool move) {
  const TableNumber to = nextNumber(target);
  const uint32_t base = loadBe32(nextNumber(target).data());
  // Compared as unsigned numbers, as the counter counts: a signed comparison would set
  // the counter below the copies numbered from 0x80000000 on.
  uint32_t highest = base;
  RecordPtr probe = makeStoreRecord(from.data(), kTableNumberBytes, nullptr, 0);
  StoreRecord* current = findAfter(source, *probe);
  while (current != nullptr && keyBelongsTo(*current, from)) {
    RecordPtr copy = copyStoreRecord(*current);
    RecordPtr at = makeStoreRecord(current->bytes(), current->keyLength, nullptr, 0);
    highest = std::max(highest, renumber(*copy, to, base));
    insertRecord(target, std::move(copy));
    // A change of the tree may move its records: each step starts from a key.
    if (&source == &target) current = findExact(source, *at);
    StoreRecord* next = findAfter(source, *current);
    if (move) {
      RecordPtr nextKey = next ? makeStoreRecord(next->bytes(), next->keyLength, nullptr, 0) : nullptr;
      eraseRecord(source, current);
      next = nextKey ? findExact(source, *nextKey) : nullptr;
    }
    current = next;
  }
  setLastNumber(target, tableNumberFrom(highest));
  return to;
}

void insertLocale(DataFile& dataFile, const TableState& table, const TableNumber& number) {
  if (table.localeTables.size() != runtime::kLocaleTablesBytes) return;
  const runtime::LocaleTables tables = runtime::LocaleTables::parse(table.localeTables.data());
  insertRecord(dataFile, localeRecord(number, &tables, table.oemTable));
}

void dropChanges(DataFile* dataFile) {
  if (dataFile == nullptr) return;
  try {
    abandonChanges(*dataFile);
  } catch (const DriverUnwind&) {
    // The first report stands.
  } catch (const std::bad_alloc&) {
    // So does the first failure; the context's failure keeps the rest from a commit.
  }
}

// The table case, after the data files are held. Everything it changes in either file
// is its own: what others had pending was committed before.
ErrorCode copyIntoTarget(DriverContext& ctx, const TableName& targetName, DataFile& target, bool move) {
  RecordPtr nameProbe = tableNameRecord(targetName.tableName);
  const StoreRecord* existing = findExact(target, *nameProbe);
  if (existing != nullptr && move) return err::kAccessDenied;  // a move never overwrites

  ErrorCode result = openTable(ctx, mode::kRemoveMode, move);
  TableState* table = tableStateOf(ctx);
  if (result != 0 || table == nullptr || !table->dataFile) return result != 0 ? result : err::kFileNotFound;
  DataFile& source = *table->dataFile;

  if (existing != nullptr) {
    // Replaced by the copy, now that there is one to replace it with.
    existing = findExact(target, *nameProbe);
    const TableNumber old = storedTableNumber(*existing);
    eraseRecord(target, const_cast<StoreRecord*>(existing));
    deleteTableRecords(target, old);
  }
  TableNumber number = table->tableNumber;
  if (!(move && &source == &target)) {
    number = copyRecords(source, table->tableNumber, target, move);
  }
  // COPY copied the locale record with the rest; the removal open erased RENAME's.
  if (move) insertLocale(target, *table, number);
  setStoredTableNumber(*nameProbe, number);
  insertRecord(target, std::move(nameProbe));
  return 0;
}

}  // namespace

ErrorCode copyTable(DriverContext& ctx, const std::string& newName, bool move) {
  std::string upper = newName;
  runtime::upperCaseInPlace(upper);
  if (!namesTable(upper) && !namesTable(ctx.name)) {
    if (copyWholeFile(ctx, upper, move) == 0) return 0;
  }

  TableName targetName;
  if (ErrorCode error = splitTableName(upper, targetName)) return error;
  targetName.path = resolveTargetPath(targetName.path);
  TableName sourceName;
  if (ErrorCode error = splitTableName(ctx.name, sourceName)) return error;
  sourceName.path = resolveDataFilePath(sourceName.path);

  for (const std::string* path : {&targetName.path, &sourceName.path})
    if (ErrorCode refused = refuseWhileBuildingElsewhere(ctx, *path)) return refused;
  DataFileHandle target;
  ErrorCode acquired = target.acquire(targetName.path, ctx.owner, mode::kCreateMode);
  if (target) beginWrite(*target);
  if (acquired != 0) return acquired;
  // Held for the whole operation, so that the table's open shares it.
  DataFileHandle source;
  if (ErrorCode error = source.acquire(sourceName.path, ctx.owner, mode::kRemoveMode)) return error;
  if (target->enrolled() || source->enrolled()) return kInTransaction;

  const bool sameFile = source.get() == target.get();
  if (sameFile && sourceName.tableName == targetName.tableName) {
    // Onto its own full name: a COPY has nothing to do, a RENAME finds the name taken.
    RecordPtr probe = tableNameRecord(sourceName.tableName);
    if (findExact(*target, *probe) == nullptr) return err::kFileNotFound;
    return move ? err::kAccessDenied : 0;
  }
  // What others of this process have pending goes first, so that a failure below can
  // drop exactly what this operation changed.
  for (DataFile* dataFile : {target.get(), source.get()}) {
    if (dataFile->modified()) {
      if (ErrorCode error = commit(*dataFile).asResult()) return error;
    }
  }

  ErrorCode result = 0;
  try {
    result = copyIntoTarget(ctx, targetName, *target, move);
    // The target first: a crash between the two commits leaves both copies, never none.
    if (result == 0) result = commit(*target).asResult();
  } catch (...) {
    // A report or a failed allocation: the data files' handles must not commit the
    // half-done copy when they go.
    dropChanges(target.get());
    dropChanges(source.get());
    throw;
  }
  if (result != 0) {
    dropChanges(target.get());
    dropChanges(source.get());
  }
  ErrorCode closed = closeTable(ctx, result != 0);
  if (result == 0) result = closed;
  target.reset();
  source.reset();
  return result;
}

}  // namespace kestrand

/*
 * Simulates removing one table inside a reader's unwritten cache, to report what REMOVE would
 * delete and how the file would shrink. describeRemoval splits the name, opens the file read only
 * and passes it to preview. preview counts the table's records by kind and erases the name and
 * locale records. It then either marks the file as going with its last table, or deletes the
 * table's records and reads the size and page count the commit would leave. A DriverUnwind during
 * this is reported as a file system error carrying its report number.
 */
#include "tables/removal_preview.h"

#include "store/armed_for_check.h"
#include "store/disk_file.h"
#include "store/file_header.h"
#include "store/key_space.h"
#include "store/read_access.h"
#include "store/record_tree.h"
#include "store/store_cursor.h"
#include "store/unwritten_changes.h"
#include "tables/table_name.h"
#include "tables/table_records.h"
#include "tables/table_records_delete.h"

namespace kestrand {

namespace {

// The pages of the tree: the slots its regions hold.
uint32_t treePages(const FileHeader& header) {
  uint32_t pages = 0;
  // Each size class k contributes its region's span divided by k; a class-3 region from 30 to 42
  // gives 4.
  for (int k = 1; k <= kSizeClasses; ++k) pages += (header.end(k) - header.start(k)) / uint32_t(k);
  return pages;
}

void countTableRecords(DataFile& dataFile, const TableNumber& number, RemovalPreview& out) {
  StoreCursor cursor;
  cursorInit(cursor, dataFile);
  // The cursor starts at the bare table number and steps forward while the keys still begin with
  // it. The byte after the number gives each record's kind.
  cursorSet(cursor, makeStoreRecord(number.data(), kTableNumberBytes, nullptr, 0), false);
  for (StoreRecord* x = cursorStep(cursor, true); x != nullptr && keyBelongsTo(*x, number);
       x = cursorStep(cursor, true)) {
    const uint8_t type = x->keyLength > kTableNumberBytes ? x->bytes()[kTableNumberBytes] : 0xFF;
    // A key that is only the table number counts as other.
    if (x->keyLength <= kTableNumberBytes) {
      ++out.otherRecords;
    } else if (type <= kLastKeyEntryType) {
      ++out.keyEntries;
    } else if (type == kDataRecordType) {
      ++out.dataRecords;
    } else if (type == kCountersRecordType) {
      ++out.countersRecords;
    } else if (type == kDefinitionBlockType) {
      ++out.definitionBlocks;
    } else if (type == kLocaleRecordType) {
      ++out.localeRecords;
    } else if (type == kMemoSegmentType) {
      ++out.memoSegments;
    } else {
      ++out.otherRecords;
    }
  }
}

// As REMOVE asks it once the table's own name record is gone.
bool otherTableRemains(DataFile& dataFile) {
  // The probe with an empty name finds the first name record at or after it. The removed table's
  // own name is already erased, so any name key found belongs to another table.
  RecordPtr probe = tableNameRecord("");
  const StoreRecord* next = findExact(dataFile, *probe);
  if (next == nullptr) next = findAfter(dataFile, *probe);
  return next != nullptr && isTableNameKey(next->bytes(), next->keyLength);
}

void preview(DataFile& dataFile, const std::string& tableName, RemovalPreview& out) {
  UnwrittenChanges changes(dataFile);
  if (changes.status() != 0) {
    out.error = err::kAccessDenied;
    return;
  }
  // The size and page count are measured before anything is changed.
  out.fileBytesBefore = diskFileSize(dataFile.diskFile());
  out.pagesBefore = treePages(dataFile.header());

  RecordPtr nameProbe = tableNameRecord(tableName);
  StoreRecord* nameRecord = findExact(dataFile, *nameProbe);
  // A name record whose data is shorter than a table number is treated as a missing table.
  if (nameRecord == nullptr || nameRecord->dataLength() < kTableNumberBytes) {
    out.error = err::kFileNotFound;
    return;
  }
  const TableNumber number = storedTableNumber(*nameRecord);
  out.tableNumber = nativeTableNumber(number);
  countTableRecords(dataFile, number, out);

  // The removal in the order REMOVE makes it, so that the pages change in that order.
  eraseRecord(dataFile, findExact(dataFile, *nameProbe));
  RecordPtr localeProbe = localeRecord(number);
  if (StoreRecord* locale = findExact(dataFile, *localeProbe)) eraseRecord(dataFile, locale);
  // When this is the last table, the sizes after the removal stay 0 and the table's records are
  // not deleted.
  if (!otherTableRemains(dataFile)) {
    out.deletesFile = true;
    return;
  }
  deleteTableRecords(dataFile, number);
  // The placement of the pending changes gives the end of the used file and the pages that remain.
  out.fileBytesAfter = changes.usedEndAfterCommit();
  out.pagesAfter = treePages(dataFile.header());
}

}  // namespace

RemovalPreview describeRemoval(const std::string& path, const std::string& table, const std::string& password) {
  RemovalPreview out;
  TableName name;
  // The path and table are joined into the full table-name form, so splitTableName completes and
  // upper-cases them as it does for an open.
  if (ErrorCode error = splitTableName(path + "\\!" + table, name)) {
    out.error = error;
    return out;
  }
  out.tableName = name.tableName;
  ArmedForCheck armed;
  ReadAccess access;
  // A DriverUnwind from the open or from the dry run lands in the handler below.
  try {
    if (ErrorCode error = access.open(resolveDataFilePath(name.path), password)) {
      out.error = error;
      return out;
    }
    preview(access.file, name.tableName, out);
  } catch (const DriverUnwind& unwind) {
    out.error = err::kFileSystemError;
    out.report = unwind.report;
  }
  return out;
}

}  // namespace kestrand

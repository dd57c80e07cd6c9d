/*
 * Converts record images between program form and stored form, and moves between the record buffer
 * and stored data records. Only a table flagged oemTable converts; otherwise both conversions
 * leave the image as it is. findDataRecord and trailingRecordNumber check stored lengths first, so
 * that later copies of ctx.recordLength bytes or of a trailing number stay inside the record.
 */
#include "records/record_image.h"

#include <algorithm>
#include <cstring>

#include "records/convert_image.h"
#include "records/key_entry.h"
#include "records/record_reports.h"
#include "store/corruption.h"
#include "store/record_tree.h"

namespace kestrand {

void toStoredForm(const DriverContext& ctx, const TableState& table, uint8_t* image) {
  if (table.oemTable) convertImage(ctx.fields, image, true);
}

void toProgramForm(const DriverContext& ctx, const TableState& table, uint8_t* image) {
  if (table.oemTable) convertImage(ctx.fields, image, false);
}

StoreRecord* findDataRecord(const DriverContext& ctx, TableState& table, const RecordNumber& number) {
  RecordPtr probe = dataRecord(table.tableNumber, number, 0);
  StoreRecord* stored = findExact(*table.dataFile, *probe);
  // The length is checked at lookup, before any caller copies ctx.recordLength bytes out of the
  // record's data.
  if (stored != nullptr && stored->dataLength() != ctx.recordLength) reportCorruption(kReportDataRecordLength);
  return stored;
}

RecordPtr dataRecordFromBuffer(const DriverContext& ctx, const TableState& table, const RecordNumber& number) {
  RecordPtr record = dataRecord(table.tableNumber, number, ctx.recordLength);
  // Skipped for a zero record length, so that an empty record never touches the record buffer.
  if (ctx.recordLength != 0) std::memcpy(record->dataBytes(), ctx.recordBuffer, ctx.recordLength);
  toStoredForm(ctx, table, record->dataBytes());
  return record;
}

RecordNumber trailingRecordNumber(const StoreRecord& record) {
  // The entry must hold the table-owned prefix plus the record number for entryRecordNumber to
  // read it.
  if (record.totalLength < kTableOwnedPrefixBytes + kRecordNumberBytes) reportCorruption(kReportKeyEntryTooShort);
  return entryRecordNumber(record);
}

}  // namespace kestrand

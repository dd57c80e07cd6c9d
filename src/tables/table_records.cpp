/*
 * Builds and reads the store records a table owns. Each key starts with the table-owned prefix
 * that putTableOwnedPrefix writes (the table number and a type byte), followed by a tail that
 * depends on the type. Numbers in keys are big-endian, so byte order matches numeric order.
 * tableOwned is the common builder: the other constructors only choose the type byte, tail and
 * data length. The counters accessors read and write the two little-endian words at the start of a
 * counters record's data.
 */
#include "tables/table_records.h"

#include <algorithm>
#include <cstring>

#include "store/byte_coding.h"

namespace kestrand {

namespace {
// A key of the table number, a type byte and `tail`, with `dataLength` zero data bytes.
RecordPtr tableOwned(const TableNumber& number, uint8_t type, std::initializer_list<uint8_t> tail,
                     uint32_t dataLength) {
  // The key length is the prefix plus the tail: a counters record's tail is {subject}, so its key
  // is kTableOwnedPrefixBytes + 1 bytes and its data is 8.
  RecordPtr record = newStoreRecord(uint32_t(kTableOwnedPrefixBytes + tail.size()), dataLength);
  // putTableOwnedPrefix returns the position just after the prefix, which is where the tail is
  // copied.
  std::copy(tail.begin(), tail.end(), putTableOwnedPrefix(record->bytes(), number.data(), type));
  // Zeroing means a caller that fills only part of the data leaves the rest defined.
  std::memset(record->dataBytes(), 0, dataLength);
  return record;
}
}  // namespace

uint32_t nativeTableNumber(const TableNumber& number) { return loadBe32(number.data()); }

TableNumber tableNumberFrom(uint32_t native) {
  TableNumber number{};
  storeBe32(number.data(), native);
  return number;
}

bool keyBelongsTo(const StoreRecord& record, const TableNumber& number) {
  return keyHasTableNumber(record.bytes(), record.keyLength, number.data());
}

uint32_t nativeRecordNumber(const RecordNumber& number) { return loadBe32(number.data()); }

RecordNumber recordNumberFrom(uint32_t native) {
  RecordNumber number{};
  storeBe32(number.data(), native);
  return number;
}

RecordPtr tableNameRecord(std::string_view name) {
  // For the name "DOS" the key is 4 bytes: the name key byte and then the 3 name bytes.
  RecordPtr record = newStoreRecord(uint32_t(1 + name.size()), 4);
  record->bytes()[0] = kTableNameKeyByte;
  std::copy(name.begin(), name.end(), record->bytes() + 1);
  std::memset(record->dataBytes(), 0, 4);
  return record;
}

TableNumber storedTableNumber(const StoreRecord& nameRecord) {
  TableNumber number{};
  // With fewer than 4 data bytes the number stays zero-initialised, so nothing is read past the
  // record.
  if (nameRecord.dataLength() >= 4) std::copy_n(nameRecord.bytes() + nameRecord.keyLength, 4, number.begin());
  return number;
}

void setStoredTableNumber(StoreRecord& nameRecord, const TableNumber& number) {
  // There is no length check here; the record must have the 4 data bytes that tableNameRecord
  // gives it.
  std::copy(number.begin(), number.end(), nameRecord.dataBytes());
}

RecordPtr definitionBlock(const TableNumber& number, uint16_t block, uint32_t dataLength) {
  // The block number goes into the tail low byte first: block 0x0102 gives the tail {0x02, 0x01}.
  return tableOwned(number, kDefinitionBlockType, {uint8_t(block), uint8_t(block >> 8)}, dataLength);
}

RecordPtr localeRecord(const TableNumber& number, const runtime::LocaleTables* tables, bool oem) {
  // Without tables the record has no data and serves as a probe, as rewriteLocaleRecord uses it
  // with findExact.
  RecordPtr record = tableOwned(number, kLocaleRecordType, {0x01}, tables != nullptr ? kLocaleRecordBytes : 0);
  if (tables != nullptr) {
    // Data byte 0 holds the OEM flag, and the serialised tables start at byte 1.
    record->dataBytes()[0] = oem ? 1 : 0;
    const auto bytes = tables->serialize();
    std::copy(bytes.begin(), bytes.end(), record->dataBytes() + 1);
  }
  return record;
}

RecordPtr countersRecord(const TableNumber& number, uint8_t subject) {
  return tableOwned(number, kCountersRecordType, {subject}, kCountersDataBytes);
}

RecordPtr dataRecord(const TableNumber& number, const RecordNumber& recordNumber, uint32_t dataLength) {
  // The record number's big-endian bytes form the tail, so a table's data records sort by record
  // number.
  return tableOwned(number, kDataRecordType, {recordNumber[0], recordNumber[1], recordNumber[2], recordNumber[3]},
                    dataLength);
}

uint32_t countersCount(const StoreRecord& counters) {
  // The data starts at bytes() + keyLength; data shorter than 4 bytes reads as a count of 0.
  return counters.dataLength() >= 4 ? loadLe32(counters.bytes() + counters.keyLength) : 0;
}

void setCountersCount(StoreRecord& counters, uint32_t count) { storeLe32(counters.dataBytes(), count); }

uint32_t countersSecondWord(const StoreRecord& counters) {
  // The second word occupies data bytes 4 to 7 and reads as 0 when the data is shorter.
  return counters.dataLength() >= 8 ? loadLe32(counters.bytes() + counters.keyLength + 4) : 0;
}

// The setters do no length check; callers check dataLength first, as emptyKeyForRebuild does
// before writing 0 and 1.
void setCountersSecondWord(StoreRecord& counters, uint32_t value) { storeLe32(counters.dataBytes() + 4, value); }

}  // namespace kestrand

// The records the table layer keeps in a data file's record tree, with their keys as
// store/key_space.h lays them out. Their data:
//
//   TableNameRecord   the TableNumber, 4 bytes big-endian
//   DefinitionBlock   1 to 512 bytes of the serialised definition
//   LocaleRecord      OEM flag (1 byte), then the 1152 bytes of LocaleTables
//   CountersRecord    count, second word (32 bits little-endian each)
//   DataRecord        the record image
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "runtime/locale_tables.h"
#include "store/key_space.h"
#include "store/store_record.h"

namespace kestrand {

using TableNumber = std::array<uint8_t, kTableNumberBytes>;  // big-endian, as stored
// A record's number, from the file's one counter: big-endian as stored (so byte order is
// numeric order); 0 means no record.
using RecordNumber = std::array<uint8_t, 4>;

inline constexpr uint32_t kDefinitionBlockBytes = 512;
inline constexpr uint32_t kLocaleRecordBytes = 1 + runtime::kLocaleTablesBytes;
inline constexpr uint32_t kCountersDataBytes = 8;

uint32_t nativeTableNumber(const TableNumber& number);
TableNumber tableNumberFrom(uint32_t native);
bool keyBelongsTo(const StoreRecord& record, const TableNumber& number);
uint32_t nativeRecordNumber(const RecordNumber& number);
RecordNumber recordNumberFrom(uint32_t native);

// Key 0xFE + name; 4 data bytes left zero for the caller to fill.
RecordPtr tableNameRecord(std::string_view name);
TableNumber storedTableNumber(const StoreRecord& nameRecord);
void setStoredTableNumber(StoreRecord& nameRecord, const TableNumber& number);

// Key TableNumber, 0xFA, block number; `dataLength` data bytes for the caller to fill.
RecordPtr definitionBlock(const TableNumber& number, uint16_t block, uint32_t dataLength);

// Key TableNumber, 0xFB, 0x01; with data (the OEM flag and the tables) when `tables`
// is given, else a key-only probe.
RecordPtr localeRecord(const TableNumber& number, const runtime::LocaleTables* tables = nullptr, bool oem = false);

// Key TableNumber, 0xF6, subject; both words 0.
RecordPtr countersRecord(const TableNumber& number, uint8_t subject);

// Key TableNumber, 0xF3, RecordNumber; `dataLength` data bytes for the record image.
RecordPtr dataRecord(const TableNumber& number, const RecordNumber& recordNumber, uint32_t dataLength);

// The count word of a CountersRecord's data.
uint32_t countersCount(const StoreRecord& counters);
void setCountersCount(StoreRecord& counters, uint32_t count);
// The second word: the table's user flags (data counters) or the lowest record number a
// key may be missing (key counters), 0 when complete.
uint32_t countersSecondWord(const StoreRecord& counters);
void setCountersSecondWord(StoreRecord& counters, uint32_t value);

}  // namespace kestrand

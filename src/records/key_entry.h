// A key entry: one record's place in one key, as a record of the store.
//
//   key kind   key bytes                                         data bytes
//   unique     table number (4, big-endian), key number (1),     record number (4,
//              encoded value (the key's value length)            big-endian)
//   DUP        the same, then the record number (4, big-endian)  none
//
// Either way the record number is the last 4 bytes of the stored record, and an entry
// is 9 + value length bytes long. A unique key holds at most one entry per value; in a
// DUP key the number makes equal values distinct and orders them by record number.
//
// Entries compare as any stored keys do (compareKeys); the helpers below read the parts.
//
// A key probe is an entry built in memory to look one up: from a record image, or empty
// for its value to be copied in (from a position the program kept).
#pragma once

#include <array>
#include <cstdint>

#include "driver/key_descriptor.h"
#include "records/key_value.h"
#include "store/store_record.h"
#include "tables/table_records.h"

namespace kestrand {

inline constexpr uint32_t kRecordNumberBytes = 4;
// Table number and key number: the bytes before an entry's value.
inline constexpr uint32_t kKeyValueOffset = kTableOwnedPrefixBytes;

// Key bytes of the key's entries: 5 + value length, 4 more for a DUP key.
uint32_t keyEntryKeyLength(const KeyDescriptor& key);

// The entry of the record `image` (ANSI form) with `recordNumber` (big-endian) in the
// key of table `table`.
RecordPtr makeKeyEntry(const KeyDescriptor& key, const TableNumber& table, const uint8_t* image,
                       const std::array<uint8_t, kRecordNumberBytes>& recordNumber, const KeyCollation& collation);

// A probe of the key with its value and record number all zeros, to be filled in.
RecordPtr makeKeyProbe(const KeyDescriptor& key, const TableNumber& table);

// Where the encoded value of an entry begins (the key's value length bytes).
inline uint8_t* entryKeyValue(StoreRecord& entry) { return entry.bytes() + kKeyValueOffset; }
inline const uint8_t* entryKeyValue(const StoreRecord& entry) { return entry.bytes() + kKeyValueOffset; }

// The record number an entry carries (its last 4 bytes, big-endian), and setting it.
std::array<uint8_t, kRecordNumberBytes> entryRecordNumber(const StoreRecord& entry);
void setEntryRecordNumber(StoreRecord& entry, const std::array<uint8_t, kRecordNumberBytes>& recordNumber);

// Whether two entries of a key carry the same value: same table, key and value, whatever
// their record numbers. A DUP entry found after a probe whose number is 0 is the first
// of the probe's value exactly when this holds.
bool sameKeyValue(const StoreRecord& a, const StoreRecord& b);

}  // namespace kestrand

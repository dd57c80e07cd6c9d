// The key space of a data file. Every record of every table lies in the one record
// tree, and the leading bytes of its key say what it is. Keys compare as unsigned
// bytes, a prefix first; the store itself gives them no meaning.
//
//   offset  bytes  content
//   -       0      the empty key: the sentinel record, smallest of all, never erased
//   0       1      0xFE: table-name record
//   1       n        the upper-cased table name (n may be 0); data: the table number
//   0       1      0xFF (the whole key): transaction marker
//   0       4      table number, big-endian, top byte at most 0xFD: a record of that table
//   4       1      its type byte:
//                    0x00..0xF2  key entry of the key with that number (a table has at
//                                most 240 keys, so 0x00..0xEF occur); 5: the encoded
//                                value, followed for a DUP key by the record number
//                    0xF3        data record; 5: record number, 4 bytes big-endian
//                    0xF6        counters; 5: subject (0xF3 the data, else a key number)
//                    0xFA        definition block; 5: block number, 16 bits little-endian
//                    0xFB        locale record; 5: 0x01
//                    0xFC        memo segment; 5: record number, 4 bytes big-endian;
//                                9: memo number; 10: segment number, 16 bits big-endian
//
// Table and record numbers come from the data file's one number counter, whose top byte
// stays below 0xFE: no table number begins like a name record or the transaction marker,
// so all records of one table form one run of the key order, ahead of every name record.
#pragma once

#include <cstdint>
#include <cstring>

namespace kestrand {

inline constexpr uint8_t kTableNameKeyByte = 0xFE;
inline constexpr uint8_t kTransactionMarkerKeyByte = 0xFF;

inline constexpr uint32_t kTableNumberBytes = 4;
// Table number and type byte: the prefix of every key a table owns.
inline constexpr uint32_t kTableOwnedPrefixBytes = kTableNumberBytes + 1;

// Type bytes of the records a table owns; 0x00 up to kLastKeyEntryType are key entries.
inline constexpr uint8_t kLastKeyEntryType = 0xF2;
inline constexpr uint8_t kDataRecordType = 0xF3;
inline constexpr uint8_t kCountersRecordType = 0xF6;
inline constexpr uint8_t kDefinitionBlockType = 0xFA;
inline constexpr uint8_t kLocaleRecordType = 0xFB;
inline constexpr uint8_t kMemoSegmentType = 0xFC;

inline bool isTableNameKey(const uint8_t* key, uint32_t keyLength) {
  return keyLength >= 1 && key[0] == kTableNameKeyByte;
}

// Whether the key begins with the table number (kTableNumberBytes bytes).
inline bool keyHasTableNumber(const uint8_t* key, uint32_t keyLength, const uint8_t* tableNumber) {
  return keyLength >= kTableNumberBytes && std::memcmp(key, tableNumber, kTableNumberBytes) == 0;
}

// Writes the prefix of a table-owned key; returns where the rest of the key goes.
inline uint8_t* putTableOwnedPrefix(uint8_t* key, const uint8_t* tableNumber, uint8_t type) {
  std::memcpy(key, tableNumber, kTableNumberBytes);
  key[kTableNumberBytes] = type;
  return key + kTableOwnedPrefixBytes;
}

}  // namespace kestrand

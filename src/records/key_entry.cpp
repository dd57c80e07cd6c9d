/*
 * Key entries are made and read here. makeKeyProbe allocates an entry with the key's lengths,
 * writes the table and key prefix, and zeroes the rest. makeKeyEntry fills in the value and record
 * number from a record image. The readers take the number from the entry's last four bytes.
 */
#include "records/key_entry.h"

#include <algorithm>
#include <cstring>

namespace kestrand {

namespace {
bool isDup(const KeyDescriptor& key) { return (key.flags & kKeyFlagDup) != 0; }
}  // namespace

uint32_t keyEntryKeyLength(const KeyDescriptor& key) {
  // For a 10-byte value, a unique key has 15 key bytes and a DUP key has 19. Both are 19 bytes in
  // total, so a unique entry carries 4 data bytes.
  return kKeyValueOffset + keyValueLength(key) + (isDup(key) ? kRecordNumberBytes : 0);
}

RecordPtr makeKeyProbe(const KeyDescriptor& key, const TableNumber& table) {
  const uint32_t keyLength = keyEntryKeyLength(key);
  const uint32_t total = kKeyValueOffset + keyValueLength(key) + kRecordNumberBytes;
  RecordPtr entry = newStoreRecord(keyLength, total - keyLength);
  uint8_t* value = putTableOwnedPrefix(entry->bytes(), table.data(), static_cast<uint8_t>(key.number));
  std::memset(value, 0, total - kKeyValueOffset);
  return entry;
}

RecordPtr makeKeyEntry(const KeyDescriptor& key, const TableNumber& table, const uint8_t* image,
                       const std::array<uint8_t, kRecordNumberBytes>& recordNumber, const KeyCollation& collation) {
  RecordPtr entry = makeKeyProbe(key, table);
  encodeKeyValue(key, image, entryKeyValue(*entry), collation);
  setEntryRecordNumber(*entry, recordNumber);
  return entry;
}

std::array<uint8_t, kRecordNumberBytes> entryRecordNumber(const StoreRecord& entry) {
  std::array<uint8_t, kRecordNumberBytes> number{};
  // A record shorter than four bytes yields an all-zero number rather than a read before its
  // start.
  if (entry.totalLength >= kRecordNumberBytes) {
    std::copy_n(entry.bytes() + entry.totalLength - kRecordNumberBytes, kRecordNumberBytes, number.begin());
  }
  return number;
}

void setEntryRecordNumber(StoreRecord& entry, const std::array<uint8_t, kRecordNumberBytes>& recordNumber) {
  std::copy(recordNumber.begin(), recordNumber.end(), entry.bytes() + entry.totalLength - kRecordNumberBytes);
}

bool sameKeyValue(const StoreRecord& a, const StoreRecord& b) {
  // All but the last four bytes are compared, so a DUP entry's number inside its key is left out
  // as well.
  return a.keyLength == b.keyLength && a.totalLength == b.totalLength && a.totalLength >= kRecordNumberBytes &&
         std::memcmp(a.bytes(), b.bytes(), a.totalLength - kRecordNumberBytes) == 0;
}

}  // namespace kestrand

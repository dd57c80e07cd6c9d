/*
 * Checks how key entries are laid out and compared. makeKeyEntry turns a record image into a key
 * made of the table number, the key number and the encoded value. The record number goes in the
 * entry's data for unique keys, or as the key's last four bytes for DUP keys. The fixture derives
 * every entry from one two-field record layout, so tests differ only in flags, values and record
 * numbers. Probe entries from makeKeyProbe are filled in place and must end up byte-equal to
 * stored entries.
 */
#include "records/key_entry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "filelayer/field_types.h"
#include "records/key_test_support.h"
#include "store/byte_coding.h"

namespace kestrand::testing_support {
namespace {

using namespace std::string_literals;

// Record numbers are written big-endian, so their bytes order like the numbers: 42 becomes 00 00
// 00 2A.
std::array<uint8_t, 4> recordNumber(uint32_t native) {
  std::array<uint8_t, 4> number{};
  storeBe32(number.data(), native);
  return number;
}

// The key is the record's first keyLength bytes, and dataOf takes the dataLength bytes that follow
// it.
std::string keyOf(const StoreRecord& record) {
  return std::string(reinterpret_cast<const char*>(record.bytes()), record.keyLength);
}
std::string dataOf(const StoreRecord& record) {
  return std::string(reinterpret_cast<const char*>(record.bytes()) + record.keyLength, record.dataLength());
}

class KeyEntryTest : public ::testing::Test {
 protected:
  // A record of a LONG and a STRING(3); keys on both, the LONG ascending.
  KeyDescriptor key(uint8_t flags, uint32_t number = 3) const {
    // Both components are ascending; number is the key number written after the table number, 3
    // unless a test picks another.
    return KeyFixture::key({{id_, false}, {code_, false}}, flags, number);
  }
  // The LONG goes in native little-endian order, then the three STRING bytes, matching the field
  // offsets 0 and 4 declared below.
  static Bytes image(int32_t id, const std::string& code) {
    Bytes bytes = bytesOf(id);
    bytes.insert(bytes.end(), code.begin(), code.end());
    return bytes;
  }
  // The record number is passed in its big-endian form, and strings are weighed through
  // collation_, with the default tables and OEM off.
  RecordPtr entry(const KeyDescriptor& k, const Bytes& record, uint32_t number) const {
    return makeKeyEntry(k, table_, record.data(), recordNumber(number), collation_);
  }

  KeyFixture fields_;
  // fields_ is declared first, so it is constructed before these pointers are taken from it.
  const FieldDescriptor* id_ = fields_.field(kTypeLong, 0, 4);
  const FieldDescriptor* code_ = fields_.field(kTypeString, 4, 3);
  const TableNumber table_ = tableNumberFrom(0x0102);
  // tables_ is declared before collation_, so it is initialized first and exists when collation_
  // is built from it.
  const runtime::LocaleTables tables_ = runtime::defaultLocaleTables();
  const KeyCollation collation_{tables_, false};
};

TEST_F(KeyEntryTest, AUniqueEntryCarriesItsRecordNumberAsData) {
  RecordPtr e = entry(key(0), image(1, "abc"), 42);
  // The key reads 00 00 01 02 (table number 0x0102), 03 (key number), 80 00 00 01 (LONG 1,
  // big-endian with its sign bit flipped), then abc unchanged by the default collation: 12 bytes.
  EXPECT_EQ(keyOf(*e), "\0\0\x01\x02\x03" "\x80\0\0\x01" "abc"s);
  EXPECT_EQ(dataOf(*e), "\0\0\0\x2A"s);
  EXPECT_EQ(keyEntryKeyLength(key(0)), e->keyLength);
  EXPECT_EQ(entryRecordNumber(*e), recordNumber(42));
}

TEST_F(KeyEntryTest, ADupEntryEndsItsKeyWithTheRecordNumberAndHasNoData) {
  RecordPtr e = entry(key(kKeyFlagDup), image(1, "abc"), 42);
  // These are the same 12 key bytes as the unique entry plus the record number, making a 16-byte
  // key with nothing left for data.
  EXPECT_EQ(keyOf(*e), "\0\0\x01\x02\x03" "\x80\0\0\x01" "abc" "\0\0\0\x2A"s);
  EXPECT_EQ(e->dataLength(), 0);
  EXPECT_EQ(keyEntryKeyLength(key(kKeyFlagDup)), e->keyLength);
  EXPECT_EQ(entryRecordNumber(*e), recordNumber(42));
}

TEST_F(KeyEntryTest, DupEntriesOrderByValueThenRecordNumber) {
  const KeyDescriptor dup = key(kKeyFlagDup);
  // -1 encodes as 7F FF FF FF and so precedes 1 despite zzz. Record numbers 2 and 0x0100 order
  // only because they are big-endian, giving 00 00 00 02 < 00 00 01 00. 256 (80 00 01 00) must
  // follow 1 (80 00 00 01).
  RecordPtr ordered[] = {entry(dup, image(-1, "zzz"), 0x01000000), entry(dup, image(1, "abc"), 2),
                         entry(dup, image(1, "abc"), 0x0100), entry(dup, image(1, "abd"), 1),
                         entry(dup, image(256, "aaa"), 1)};
  // Each neighbouring pair must compare below zero, and the streamed index names the pair that
  // fails.
  for (std::size_t i = 1; i < std::size(ordered); ++i) EXPECT_LT(compareKeys(*ordered[i - 1], *ordered[i]), 0) << i;
}

TEST_F(KeyEntryTest, AProbeFilledWithAValueAndNumberIsTheEntry) {
  for (uint8_t flags : {uint8_t(0), kKeyFlagDup}) {
    const KeyDescriptor k = key(flags);
    RecordPtr stored = entry(k, image(7, "xyz"), 99);
    // The probe must have the stored entry's key and total lengths so that the copy and the final
    // byte comparisons line up.
    RecordPtr probe = makeKeyProbe(k, table_);
    ASSERT_EQ(probe->keyLength, stored->keyLength);
    ASSERT_EQ(probe->totalLength, stored->totalLength);
    EXPECT_FALSE(sameKeyValue(*probe, *stored));
    // Only the encoded value is copied, keyValueLength(k) bytes, into the same place in the probe.
    std::memcpy(entryKeyValue(*probe), entryKeyValue(*stored), keyValueLength(k));
    EXPECT_TRUE(sameKeyValue(*probe, *stored));  // number still 0: the first of that value
    // For a unique key this lands in the data, and for a DUP key at the end of the key; both must
    // reproduce the stored bytes.
    setEntryRecordNumber(*probe, recordNumber(99));
    EXPECT_EQ(keyOf(*probe), keyOf(*stored)) << int(flags);
    EXPECT_EQ(dataOf(*probe), dataOf(*stored)) << int(flags);
  }
}

TEST_F(KeyEntryTest, SameKeyValueLooksPastTheRecordNumberOnly) {
  const KeyDescriptor dup = key(kKeyFlagDup);
  RecordPtr a = entry(dup, image(5, "abc"), 1);
  // Record numbers 1 and 2 differ only in the trailing bytes that sameKeyValue skips.
  EXPECT_TRUE(sameKeyValue(*a, *entry(dup, image(5, "abc"), 2)));
  EXPECT_FALSE(sameKeyValue(*a, *entry(dup, image(5, "abd"), 1)));
  // Key number 4 instead of 3 changes the key's prefix, so an equal value alone is not enough.
  EXPECT_FALSE(sameKeyValue(*a, *entry(key(kKeyFlagDup, 4), image(5, "abc"), 1)));  // another key
  EXPECT_FALSE(sameKeyValue(*a, *entry(key(0), image(5, "abc"), 1)));               // a unique entry
}

}  // namespace
}  // namespace kestrand::testing_support

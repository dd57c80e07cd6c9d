/*
 * Builds the three-table shop file through the table driver and gives tests ways to name its
 * stored records. makeShopFile fills PEOPLE through PeopleTable, then declares, creates and fills
 * NOTES and ORDERS, using the local setters to write each record buffer, memo and BLOB before
 * every add. Each table lives in its own block, so it closes before the next one opens. The
 * remaining helpers build the key bytes that the store's test helpers compare against, from a
 * table number, a type byte and a record number.
 */
#include "records/shop_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "filelayer/declarations.h"
#include "filelayer/file_control_block.h"
#include "filelayer/operation_code.h"
#include "records/memo_store.h"
#include "records/record_test_support.h"

namespace kestrand::testing_support {

namespace {
// Lays out the 16-byte record: the four bytes of the ID as memcpy copies them, then NAME padded
// with blanks to 12 and cut past 12, so an empty name leaves NAME all spaces.
void setRecord(DeclaredFile& table, int32_t id, const std::string& name) {
  std::memcpy(table.buffer.data(), &id, 4);
  std::memset(table.buffer.data() + 4, ' ', 12);
  std::memcpy(table.buffer.data() + 4, name.data(), std::min<std::size_t>(name.size(), 12));
}

// Blanks memo m's buffer before copying, so an empty text leaves an all-blank memo and a text
// longer than the buffer is cut to its size.
void setMemo(DeclaredFile& table, std::size_t m, const std::string& text) {
  std::vector<uint8_t>& buffer = table.context()->memos[m]->buffer;
  std::fill(buffer.begin(), buffer.end(), ' ');
  std::memcpy(buffer.data(), text.data(), std::min(text.size(), buffer.size()));
}

// Sizes BLOB m to size bytes and fills byte i with i*7+1 modulo 256 (byte 0 gets 1, byte 1 gets
// 8); a size of 0 leaves the BLOB empty.
void setBlob(DeclaredFile& table, std::size_t m, uint32_t size) {
  MemoDescriptor& blob = *table.context()->memos[m];
  ASSERT_EQ(resizeBlob(blob, size), 0);
  for (uint32_t i = 0; i < size; ++i) blob.blobBlock.data()[i] = uint8_t(i * 7 + 1);
}

// Repeats piece and cuts the result to length: repeated("Line ", 300) is exactly 60 copies.
std::string repeated(const std::string& piece, std::size_t length) {
  std::string text;
  while (text.size() < length) text += piece;
  return text.substr(0, length);
}
}  // namespace

void makeShopFile(const std::string& path) {
  {
    PeopleTable people(path);
    // IDs divisible by 3 (13 of the 40) share the name Smith, which gives BYNAME duplicate values.
    for (int32_t id = 1; id <= 40; ++id) ASSERT_EQ(people.add(id, id % 3 == 0 ? "Smith" : "Name" + std::to_string(id)), 0);
    ASSERT_EQ(people.table.close(), 0);
  }
  {
    DeclaredFile notes(DeclaredFile::kTable, path + "\\!notes");
    notes.declareRecord(PeopleTable::declaration(), 16);
    notes.addKey("BYID", 0, {1});
    notes.addKey("BYNAME", kKeyOpt, {2});
    notes.addKey("LOOKUP", kKeyIndex | kKeyDup, {2});
    notes.addMemo("TEXT", 1000, 0);
    notes.addMemo("PICTURE", 0, kMemoBlob);
    notes.block.attributes |= kAttrOem;
    ASSERT_EQ(notes.create(), 0);
    ASSERT_EQ(notes.open(), 0);
    for (int32_t id = 1; id <= 12; ++id) {
      // IDs 4, 8 and 12 get a blank NAME, the value the OPT key BYNAME leaves out.
      setRecord(notes, id, id % 4 == 0 ? "" : "Caf\xE9 " + std::to_string(id));
      // Odd IDs get 600 characters of memo and even IDs a blank one.
      setMemo(notes, 0, id % 2 == 1 ? repeated("Cr\xE8me " + std::to_string(id) + " ", 600) : "");
      // Only IDs 3, 6, 9 and 12 carry a 300-byte picture.
      setBlob(notes, 1, id % 3 == 0 ? 300 : 0);
      ASSERT_EQ(notes.run(opAdd), 0);
    }
    ASSERT_EQ(notes.close(), 0);
  }
  {
    DeclaredFile orders(DeclaredFile::kTable, path + "\\!orders");
    orders.declareRecord(PeopleTable::declaration(), 16);
    orders.addKey("BYID", 0, {1});
    orders.addMemo("TEXT", 400, 0);
    ASSERT_EQ(orders.create(), 0);
    ASSERT_EQ(orders.open(), 0);
    for (int32_t id = 1; id <= 30; ++id) {
      setRecord(orders, id, "Order" + std::to_string(id));
      setMemo(orders, 0, id % 2 == 0 ? repeated("Line ", 300) : "");
      ASSERT_EQ(orders.run(opAdd), 0);
    }
    ASSERT_EQ(orders.close(), 0);
  }
}

// Scans every record for the name record, whose key is 0xFE followed by the stored name and whose
// data is four bytes. The last match wins, and with no match the number stays zeroed.
TableNumber tableNumberOf(const RecordList& records, const std::string& storedName) {
  TableNumber number{};
  for (const auto& [key, data] : records) {
    if (key == "\xFE" + storedName && data.size() == 4) std::memcpy(number.data(), data.data(), 4);
  }
  return number;
}

// Key bytes are the table number, then one type byte, then rest. With rest empty, the result is
// the prefix shared by every record of that kind.
std::string keyText(const TableNumber& table, uint8_t type, const std::string& rest) {
  return std::string(reinterpret_cast<const char*>(table.data()), table.size()) + char(type) + rest;
}

std::string recordNumberText(uint32_t number) {
  const RecordNumber bytes = recordNumberFrom(number);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace kestrand::testing_support

/*
 * Builds PeopleTable: a table of 16-byte records (a LONG ID at offset 0 and a 12-byte blank-padded
 * NAME at offset 4) with a unique ID key and a NOCASE duplicate NAME key, which its constructor
 * creates and opens. Its helpers fill and read the record buffer, and run ADD and the reads by
 * pointer or by key. Two free functions pick entries out of a file's raw record list: keyEntries
 * takes the entries of one key number and dataRecords takes the data records. Both pass over keys
 * that begin with byte 0xFE.
 */
#include "records/record_test_support.h"

#include <cstring>

#include "filelayer/declarations.h"
#include "filelayer/field_types.h"
#include "filelayer/operation_code.h"
#include "tables/table_state.h"

namespace kestrand::testing_support {

PeopleTable::PeopleTable(const std::string& filePath, bool nameKeyFirst)
    : table(DeclaredFile::kTable, filePath + "\\!people"), path(filePath) {
  table.declareRecord(declaration(), 16);
  // The flag only changes which addKey runs first; byId and byName point at the table's own key
  // declarations either way.
  if (nameKeyFirst) byName = &table.addKey("BYNAME", kKeyDup | kKeyNoCase, {2});
  byId = &table.addKey("BYID", 0, {1});
  if (!nameKeyFirst) byName = &table.addKey("BYNAME", kKeyDup | kKeyNoCase, {2});
  EXPECT_EQ(table.create(), 0);
  EXPECT_EQ(table.open(), 0);
}

std::vector<FieldDeclaration> PeopleTable::declaration() {
  return {field(kTypeGroup, 0, 16, "REC", 2), field(kTypeLong, 0, 4, "ID"), field(kTypeString, 4, 12, "NAME")};
}

void PeopleTable::set(int32_t id, const std::string& name) {
  std::memcpy(table.buffer.data(), &id, 4);
  // The field is blanked first, so "bob" written after "annabel" leaves "bob" and nine blanks with
  // nothing left over; a name longer than 12 is cut at 12.
  std::memset(table.buffer.data() + 4, ' ', 12);
  std::memcpy(table.buffer.data() + 4, name.data(), std::min<std::size_t>(name.size(), 12));
}

int32_t PeopleTable::id() const {
  int32_t id;
  std::memcpy(&id, table.buffer.data(), 4);
  return id;
}

std::string PeopleTable::name() const {
  std::string text(reinterpret_cast<const char*>(table.buffer.data()) + 4, 12);
  // For an all-blank name find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
  // an empty string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

ErrorCode PeopleTable::add(int32_t id, const std::string& name) {
  set(id, name);
  return table.run(opAdd);
}

RecordNumber PeopleTable::current() const { return tableStateOf(*table.context())->currentRecord; }

ErrorCode PeopleTable::getByPointer(const RecordNumber& number) {
  return table.run(opGetFilePtr, {std::intptr_t(nativeRecordNumber(number))});
}

ErrorCode PeopleTable::getByKey(KeyDeclaration& key) {
  // callWithKey's result is not the error code, so the error is cleared first and read back
  // afterwards, which gives only this call's error.
  clearError();
  table.callWithKey(opGetFileKey, key);
  return errorCode();
}

std::vector<std::pair<uint32_t, std::string>> keyEntries(const RecordList& records, uint8_t keyNumber, bool dupKey) {
  std::vector<std::pair<uint32_t, std::string>> entries;
  for (const auto& [key, data] : records) {
    if (key.size() < 5 || key[0] == '\xFE' || uint8_t(key[4]) != keyNumber) continue;
    // The record number is taken from the last four bytes of the key followed by its data. The
    // value starts after the type byte at offset 4, minus the four trailing number bytes of a
    // duplicate key.
    const std::string whole = key + data;
    const std::string numberBytes = whole.substr(whole.size() - 4);
    RecordNumber number{};
    std::memcpy(number.data(), numberBytes.data(), 4);
    entries.emplace_back(nativeRecordNumber(number), key.substr(5, key.size() - 5 - (dupKey ? 4 : 0)));
  }
  return entries;
}

std::map<uint32_t, std::string> dataRecords(const RecordList& records) {
  std::map<uint32_t, std::string> out;
  for (const auto& [key, data] : records) {
    // Only 9-byte keys qualify: four bytes, the type byte 0xF3, then the 4-byte record number
    // copied from offset 5.
    if (key.size() != 9 || key[0] == '\xFE' || uint8_t(key[4]) != 0xF3) continue;
    RecordNumber number{};
    std::memcpy(number.data(), key.data() + 5, 4);
    out[nativeRecordNumber(number)] = data;
  }
  return out;
}

}  // namespace kestrand::testing_support

// PACK of a table with INDEX keys: the keys kept up to date are rebuilt, the INDEX keys
// are left as their last build made them, the records are untouched, and the file is
// cut after its used part.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "filelayer/declarations.h"
#include "filelayer/field_types.h"
#include "filelayer/operation_code.h"
#include "store/data_file.h"
#include "tables/table_test_support.h"

namespace kestrand {
namespace {

using testing_support::DeclaredFile;
using testing_support::field;
using testing_support::fileRecords;
using testing_support::RecordList;

constexpr uint32_t kNotesSize = 1000;

struct KeySpec {
  const char* label;
  uint32_t flags;
  std::vector<int32_t> components;
};

struct PackCase {
  const char* what;
  std::vector<KeySpec> keys;
};

uint32_t word(const std::string& bytes, std::size_t at) {
  uint32_t value;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

using TablePackTest = testing_support::TableTest;

TEST_F(TablePackTest, PackRebuildsTheKeptKeysAndLeavesTheIndexKeysAsBuilt) {
  const PackCase cases[] = {
      {"only INDEX keys", {{"BYID", kKeyIndex, {1}}, {"BYNAME", kKeyIndex | kKeyDup | kKeyNoCase, {2}}}},
      {"INDEX keys among kept keys",
       {{"BYID", 0, {1}},
        {"BYNAMEIX", kKeyIndex | kKeyDup, {2}},
        {"BYNAME", kKeyDup | kKeyNoCase, {2}},
        {"BYIDDOWN", kKeyIndex, {-1}}}},
  };
  int round = 0;
  for (const PackCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = file("pack" + std::to_string(++round) + ".kst");
    DeclaredFile table(DeclaredFile::kTable, path + "\\!t");
    table.declareRecord(
        {field(kTypeGroup, 0, 16, "REC", 2), field(kTypeLong, 0, 4, "ID"), field(kTypeString, 4, 12, "NAME")}, 16);
    std::set<uint8_t> indexKeys, keptKeys;
    for (std::size_t k = 0; k < c.keys.size(); ++k) {
      table.addKey(c.keys[k].label, c.keys[k].flags, c.keys[k].components);
      ((c.keys[k].flags & kKeyIndex) ? indexKeys : keptKeys).insert(uint8_t(k));
    }
    table.addMemo("NOTES", kNotesSize, 0);
    auto put = [&](int32_t id, const char* name, std::size_t notes) {
      std::memcpy(table.buffer.data(), &id, 4);
      std::memset(table.buffer.data() + 4, ' ', 12);
      std::memcpy(table.buffer.data() + 4, name, std::strlen(name));
      std::memset(table.block.memos[0]->buffer, ' ', kNotesSize);
      std::memset(table.block.memos[0]->buffer, 'n', notes);
    };
    ASSERT_EQ(table.create(), 0);
    ASSERT_EQ(table.open(), 0);
    // Added records have their entries in the kept keys; appended ones have none.
    for (int32_t id : {4, 2, 7}) {
      put(id, id == 2 ? "Ann" : "bob", 300);
      ASSERT_EQ(table.run(opAdd), 0);
    }
    for (int32_t id : {1, 9}) {
      put(id, "ann", 10);
      ASSERT_EQ(table.run(opAppend), 0);
    }
    ASSERT_EQ(table.close(), 0);

    // An entry in each INDEX key, as an earlier build of it left one (its bytes do not
    // matter: PACK must leave them).
    {
      const RecordList all = fileRecords(path);
      const auto name = std::find_if(all.begin(), all.end(), [](const auto& r) { return r.first == "\xFET"; });
      ASSERT_NE(name, all.end());
      DataFile dataFile;
      ASSERT_EQ(testing_support::openForWrite(dataFile, path, 0x42), 0);
      for (uint8_t k : indexKeys)
        testing_support::insertText(dataFile, name->second + char(k) + "built", std::string("\0\0\0\1", 4));
      destroyDataFile(dataFile);
    }
    const RecordList before = fileRecords(path);
    // Whether a stored record is an entry or the counters of a kept key: those PACK
    // makes anew; everything else it must leave as it is.
    auto ofKeptKey = [&](const std::string& key) {
      if (key.size() < 5 || uint8_t(key[0]) == 0xFE) return false;
      const uint8_t type = uint8_t(key[4]);
      if (type == 0xF6) return key.size() == 6 && keptKeys.count(uint8_t(key[5])) != 0;
      return keptKeys.count(type) != 0;
    };
    auto untouched = [&](const RecordList& all) {
      RecordList out;
      for (const auto& record : all)
        if (!ofKeptKey(record.first)) out.push_back(record);
      return out;
    };

    // Records added and deleted again while the table stays open leave free space at
    // the end of the file that only PACK cuts off.
    ASSERT_EQ(table.open(0x22), 0);
    std::vector<intptr_t> added;
    for (int32_t id = 100; id < 140; ++id) {
      put(id, "gone", kNotesSize);
      ASSERT_EQ(table.run(opAdd), 0);
      added.push_back(table.call(opPointerFile));
    }
    for (intptr_t number : added) {
      ASSERT_EQ(table.run(opGetFilePtr, {number}), 0);
      ASSERT_EQ(table.run(opDelete), 0);
    }
    const auto sizeBefore = std::filesystem::file_size(path);
    EXPECT_EQ(table.run(opPack), 0);
    EXPECT_LT(std::filesystem::file_size(path), sizeBefore);
    ASSERT_EQ(table.close(), 0);

    const RecordList after = fileRecords(path);
    EXPECT_TRUE(untouched(after) == untouched(before));
    // Each kept key holds one entry per record again, counted and marked complete.
    std::set<std::string> numbers;
    for (const auto& [key, data] : after)
      if (key.size() == 9 && uint8_t(key[4]) == 0xF3) numbers.insert(key.substr(5));
    ASSERT_EQ(numbers.size(), 5u);
    for (uint8_t k : keptKeys) {
      SCOPED_TRACE("key " + std::to_string(k));
      std::multiset<std::string> indexed;
      for (const auto& [key, data] : after) {
        if (key.size() <= 5 || uint8_t(key[0]) == 0xFE || uint8_t(key[4]) != k) continue;
        const std::string whole = key + data;
        indexed.insert(whole.substr(whole.size() - 4));
      }
      EXPECT_EQ(indexed, std::multiset<std::string>(numbers.begin(), numbers.end()));
      const auto counters = std::find_if(after.begin(), after.end(), [&](const auto& r) {
        return r.first.size() == 6 && uint8_t(r.first[4]) == 0xF6 && uint8_t(r.first[5]) == k;
      });
      ASSERT_NE(counters, after.end());
      EXPECT_EQ(word(counters->second, 0), 5u);
      EXPECT_EQ(word(counters->second, 4), 0u);
    }
  }
}

}  // namespace
}  // namespace kestrand

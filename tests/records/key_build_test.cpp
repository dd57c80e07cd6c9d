// PACK rebuilds every key of a table from its records.
#include <gtest/gtest.h>

#include <cstring>

#include "filelayer/operation_code.h"
#include "records/record_test_support.h"

namespace kestrand {
namespace {

using testing_support::dataRecords;
using testing_support::fileRecords;
using testing_support::keyEntries;
using testing_support::PeopleTable;

using KeyRescanTest = testing_support::TableTest;

// APPEND leaves the keys without the appended records' entries: PACK puts them in.
TEST_F(KeyRescanTest, PackGivesEveryKeyAnEntryPerRecordAndMarksItComplete) {
  PeopleTable people(file("people.kst"));
  ASSERT_EQ(people.add(5, "Eve"), 0);
  for (int32_t id : {3, 9, 1}) {
    people.set(id, id == 9 ? "Ann" : "Bob");
    ASSERT_EQ(people.table.run(opAppend), 0);
  }
  ASSERT_EQ(people.table.close(), 0);
  ASSERT_EQ(people.table.open(0x12), 0);  // PACK wants the file to itself
  ASSERT_EQ(people.table.run(opPack), 0);
  ASSERT_EQ(people.table.close(), 0);

  const auto records = fileRecords(people.path);
  const auto ids = keyEntries(records, 0, false);
  ASSERT_EQ(ids.size(), 4u);
  for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1].second, ids[i].second);
  const auto names = keyEntries(records, 1, true);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0].second.substr(0, 3), "ann");
  EXPECT_EQ(names[3].second.substr(0, 3), "eve");
  for (const auto& [key, data] : records) {
    if (key.size() != 6 || uint8_t(key[4]) != 0xF6) continue;
    uint32_t count, second;
    std::memcpy(&count, data.data(), 4);
    std::memcpy(&second, data.data() + 4, 4);
    EXPECT_EQ(count, 4u);
    if (uint8_t(key[5]) != 0xF3) {
      EXPECT_EQ(second, 0u);  // complete again
    }
  }
  EXPECT_EQ(dataRecords(records).size(), 4u);

  // The rebuilt keys serve lookups.
  ASSERT_EQ(people.table.open(), 0);
  people.set(9, "");
  ASSERT_EQ(people.getByKey(*people.byId), 0);
  EXPECT_EQ(people.name(), "Ann");
}

}  // namespace
}  // namespace kestrand

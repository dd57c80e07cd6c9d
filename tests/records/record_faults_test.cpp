// Record operations that meet a failing disk, a damaged record or a lost STREAM batch:
// nothing half done reaches the file, and nothing lost is reported as done.
#include <gtest/gtest.h>

#include "filelayer/error_state.h"
#include "filelayer/operation_code.h"
#include "platform/fault_seam.h"
#include "records/record_test_support.h"
#include "store/commit.h"
#include "store/corruption.h"
#include "store/data_file.h"
#include "store/data_file_access.h"
#include "store/record_tree.h"

namespace kestrand {
namespace {

using testing_support::fileRecords;
using testing_support::PeopleTable;
using testing_support::RecordList;

using RecordFaultsTest = testing_support::TableTest;

// The whole tree is read again by each ADD, so a failure can come while its key entries
// are in place and its data record is not yet: the entry must drop all of it, or a key
// entry without its record would refuse that value for good.
TEST_F(RecordFaultsTest, EveryFailingReadOfAnAddLeavesTheFileAsItWas) {
  PeopleTable people(file("people.kst"));
  for (int32_t id = 0; id < 400; ++id) ASSERT_EQ(people.add(id * 7 % 400, "Name" + std::to_string(id)), 0);
  ASSERT_EQ(people.table.close(), 0);
  const RecordList before = fileRecords(people.path);

  bool added = false;
  for (uint64_t n = 1; !added && n < 100; ++n) {
    SCOPED_TRACE("read " + std::to_string(n));
    ASSERT_EQ(people.table.open(), 0);
    ErrorCode result;
    {
      platform::ScopedFaults failing({.failRead = n});
      result = people.add(1000, "New");
    }
    ASSERT_EQ(people.table.close(), 0);
    if (result == 0) {
      added = true;
    } else {
      EXPECT_EQ(result, err::kFileSystemError);
      EXPECT_TRUE(fileRecords(people.path) == before);
    }
  }
  EXPECT_TRUE(added);
  EXPECT_EQ(fileRecords(people.path).size(), before.size() + 3);  // a data record and two entries
}

TEST_F(RecordFaultsTest, AStreamBatchWhoseForcedCommitFailsIsReportedByEveryWriteAfterIt) {
  PeopleTable people(file("people.kst"));
  ASSERT_EQ(people.add(1, "First"), 0);
  ASSERT_EQ(people.table.run(opStream), 0);
  ErrorCode failed = 0;
  {
    platform::ScopedFaults fullDisk({.failWrite = 1, .failLaterWrites = true});
    for (int32_t id = 2; failed == 0 && id < 20000; ++id) failed = people.add(id, "Streamed");
  }
  ASSERT_EQ(failed, 339);  // Handle Disk Full
  // The batch is gone although its ADDs answered 0: no later write may look successful.
  EXPECT_EQ(people.add(50000, "Later"), 339);
  people.set(1, "");
  ASSERT_EQ(people.getByKey(*people.byId), 0);
  people.set(1, "Changed");
  EXPECT_EQ(people.table.run(opPut), 339);
  EXPECT_EQ(people.table.run(opDelete), 339);
  ASSERT_EQ(people.table.close(), 0);
  EXPECT_EQ(testing_support::dataRecords(fileRecords(people.path)).size(), 1u);
}

TEST_F(RecordFaultsTest, ADataRecordOfAnotherLengthIsReportedNotCopied) {
  PeopleTable people(file("people.kst"));
  ASSERT_EQ(people.add(1, "Ann"), 0);
  const RecordNumber ann = people.current();
  ASSERT_EQ(people.table.close(), 0);
  {
    // Another program left the record 4 bytes short.
    DataFile dataFile;
    ASSERT_EQ(openDataFile(dataFile, people.path, 0x42, ""), 0);
    beginWrite(dataFile);
    RecordList records = fileRecords(people.path);
    for (const auto& [key, data] : records) {
      if (key.size() != 9 || uint8_t(key[4]) != 0xF3) continue;
      RecordPtr probe = makeStoreRecord(key.data(), 9, nullptr, 0);
      eraseRecord(dataFile, findExact(dataFile, *probe));
      insertRecord(dataFile, makeStoreRecord(key.data(), 9, data.data(), uint32_t(data.size() - 4)));
    }
    ASSERT_EQ(commit(dataFile).number, 0u);
    endAccess(dataFile);
  }
  ASSERT_EQ(people.table.open(), 0);
  EXPECT_EQ(people.getByPointer(ann), err::kFileSystemError);
  EXPECT_EQ(fileErrorCode().substr(0, 5), "2905 ");
}

// A table whose counters record is gone is being removed by another program: an ADD
// must not leave a record behind in it.
TEST_F(RecordFaultsTest, AnAddToATableWithoutItsCountersRecordErasesTheTablesRecords) {
  PeopleTable people(file("people.kst"));
  ASSERT_EQ(people.add(1, "Ann"), 0);
  ASSERT_EQ(people.table.close(), 0);
  {
    DataFile dataFile;
    ASSERT_EQ(openDataFile(dataFile, people.path, 0x42, ""), 0);
    beginWrite(dataFile);
    for (const auto& [key, data] : fileRecords(people.path)) {
      if (key.size() != 6 || uint8_t(key[4]) != 0xF6 || uint8_t(key[5]) != 0xF3) continue;
      RecordPtr probe = makeStoreRecord(key.data(), 6, nullptr, 0);
      eraseRecord(dataFile, findExact(dataFile, *probe));
    }
    ASSERT_EQ(commit(dataFile).number, 0u);
    endAccess(dataFile);
  }
  ASSERT_EQ(people.table.open(), 0);
  EXPECT_EQ(people.add(2, "Bob"), err::kAccessDenied);
  ASSERT_EQ(people.table.close(), 0);
  for (const auto& [key, data] : fileRecords(people.path)) {
    EXPECT_TRUE(key.empty() || uint8_t(key[0]) == 0xFE) << "a record of the table is left";
  }
}

}  // namespace
}  // namespace kestrand

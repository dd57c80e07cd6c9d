// A consistency failure in the middle of an operation on an open table: what the
// operation had changed so far must never reach the file.
#include <gtest/gtest.h>

#include "support/test_driver.h"
#include "filelayer/error_state.h"
#include "filelayer/operation_code.h"
#include "platform/fault_seam.h"
#include "store/corruption.h"
#include "store/data_file_access.h"
#include "support/lock_probe.h"
#include "tables/data_file_registry.h"
#include "tables/data_record_append.h"
#include "tables/table_state.h"
#include "tables/table_test_support.h"

namespace kestrand {
namespace {

using testing_support::fileRecords;
using testing_support::makeTables;
using testing_support::RecordList;
using testing_support::DeclaredFile;

using CorruptionDuringOperationTest = testing_support::TableTest;

// Changes the table's data file, then fails as a split that cannot go on would.
ErrorCode changeThenFail(OperationCall& call) {
  appendDataRecords(*call.context, 40, [](uint32_t i, uint8_t* image) { image[0] = static_cast<uint8_t>(i); });
  reportCorruption(1364);
}

TEST_F(CorruptionDuringOperationTest, HalfDoneChangesAreDroppedNotCommitted) {
  const std::string path = file("shop.kst");
  makeTables(path, {{"A", 3}, {"B", 3}});
  const RecordList before = fileRecords(path);

  DeclaredFile table(DeclaredFile::kTable, path + "\\!a");
  ASSERT_EQ(table.open(), 0);
  {
    testing_support::ScopedHandler failing(opAdd, changeThenFail);
    EXPECT_EQ(table.run(opAdd), err::kFileSystemError);
  }
  EXPECT_EQ(fileErrorCode().substr(0, 5), "1364 ");
  EXPECT_EQ(fileRecords(path), before);  // the end of the operation committed nothing

  EXPECT_EQ(table.run(opRecordsFile), err::kFileSystemError);  // later operations repeat the failure
  EXPECT_EQ(table.close(), 0);
  EXPECT_EQ(fileRecords(path), before);
  EXPECT_EQ(table.open(), 0);  // and the table opens again
  EXPECT_EQ(table.close(), 0);
}

ErrorCode changeOnly(OperationCall& call) {
  return appendDataRecords(*call.context, 40, [](uint32_t i, uint8_t* image) { image[0] = static_cast<uint8_t>(i); });
}

// DESTROY frees the context right after its close: a close whose commit unwinds must
// still give up the table's data file, or the file stays held for good and its last
// table can never be removed.
TEST_F(CorruptionDuringOperationTest, ADestroyWhoseCloseUnwindsStillReleasesTheDataFile) {
  const std::string path = file("shop.kst");
  makeTables(path, {{"A", 3}});
  {
    DeclaredFile table(DeclaredFile::kTable, path + "\\!a");
    ASSERT_EQ(table.open(), 0);
    ASSERT_EQ(table.run(opStream), 0);  // the commit waits for the close
    {
      testing_support::ScopedHandler changing(opAdd, changeOnly);
      ASSERT_EQ(table.run(opAdd), 0);
    }
    platform::ScopedFaults failing({.failRead = 1, .failLaterReads = true});  // from the close's commit on
    EXPECT_EQ(table.run(opDestroy, {0}), err::kFileSystemError);
    EXPECT_EQ(fileErrorCode().substr(0, 5), "2277 ");
    EXPECT_EQ(table.context(), nullptr);
  }
  EXPECT_EQ(registeredDataFiles(), 0u);
  DeclaredFile last(DeclaredFile::kTable, path + "\\!a");
  EXPECT_EQ(last.remove(), 0);
  EXPECT_FALSE(testing_support::fileExists(path));
}

// A table whose operation unwound gives up every lock of its data file when it closes.
// Another table of the same file in this process had taken the writer byte again for
// changes it keeps pending: those are committed while the writer byte is still held
// (never after it went, when another process may already be writing), and afterwards
// the data file knows it holds no access lock.
TEST_F(CorruptionDuringOperationTest, AFailedTablesCloseCommitsItsNeighbourUnderTheWriterByte) {
  const std::string path = file("shop.kst");
  makeTables(path, {{"A", 3}, {"B", 3}});
  const std::size_t recordsOfB = testing_support::tableRecords(fileRecords(path), "B").size();
  DeclaredFile a(DeclaredFile::kTable, path + "\\!a");
  DeclaredFile b(DeclaredFile::kTable, path + "\\!b");
  ASSERT_EQ(a.open(), 0);
  ASSERT_EQ(b.open(), 0);
  {
    testing_support::ScopedHandler failing(opAdd, changeThenFail);
    EXPECT_EQ(a.run(opAdd), err::kFileSystemError);
  }
  ASSERT_EQ(b.run(opStream), 0);
  {
    testing_support::ScopedHandler changing(opAdd, changeOnly);
    ASSERT_EQ(b.run(opAdd), 0);  // pending, under the writer byte
  }
  DataFile& shared = *tableStateOf(*b.context())->dataFile;
  ASSERT_TRUE(shared.accessLocked());

  uint64_t writesWithoutTheByte = 0;
  {
    platform::ScopedFaults watching({.beforeEachWrite = [&] {
      if (!testing_support::byteLockedByOthers(path, kLockBase + kWriterByte)) ++writesWithoutTheByte;
    }});
    EXPECT_EQ(a.close(), 0);
    EXPECT_GT(platform::faultCounts().writes, 0u);
  }
  EXPECT_EQ(writesWithoutTheByte, 0u);
  EXPECT_FALSE(shared.accessLocked());
  EXPECT_EQ(testing_support::tableRecords(fileRecords(path), "B").size(), recordsOfB + 40);
  EXPECT_EQ(b.close(), 0);
}

}  // namespace
}  // namespace kestrand

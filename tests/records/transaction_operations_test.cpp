// LOGOUT, COMMIT, ROLLBACK, FLUSH, INVIEW and ENDVIEW through the driver.
#include <gtest/gtest.h>

#include <filesystem>

#include "filelayer/operation_code.h"
#include "platform/fault_seam.h"
#include "records/record_test_support.h"
#include "tables/table_state.h"

namespace kestrand {
namespace {

using testing_support::dataRecords;
using testing_support::fileBytes;
using testing_support::fileRecords;
using testing_support::PeopleTable;

class TransactionOperationsTest : public testing_support::TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    std::filesystem::create_directory(file("one"));
    std::filesystem::create_directory(file("two"));
  }
  // The people of a closed table's file, by record number.
  std::size_t storedPeople(const std::string& path) { return dataRecords(fileRecords(path)).size(); }
};

TEST_F(TransactionOperationsTest, LogoutAddRollbackLeavesNothing) {
  const std::string path = file("one/people.kst");
  {
    PeopleTable people(path);
    const std::string before = fileBytes(path);
    ASSERT_EQ(people.table.run(opLogout), 0);
    ASSERT_EQ(people.add(1, "Ann"), 0);
    EXPECT_TRUE(fileBytes(path) == before) << "an enrolled file was committed alone";
    ASSERT_EQ(people.table.run(opRollback), 0);
    people.set(1, "");
    EXPECT_EQ(people.getByKey(*people.byId), err::kRecordNotFound);
    ASSERT_EQ(people.table.close(), 0);
  }
  EXPECT_EQ(storedPeople(path), 0u);
}

// Tables in two directories commit together; the second COMMIT finds nothing left.
TEST_F(TransactionOperationsTest, LogoutOverTwoDirectoriesCommitsBoth) {
  const std::string pathA = file("one/a.kst");
  const std::string pathB = file("two/b.kst");
  {
    PeopleTable a(pathA);
    PeopleTable b(pathB);
    ASSERT_EQ(a.table.run(opLogout), 0);
    ASSERT_EQ(b.table.run(opLogout), 0);
    const std::string beforeA = fileBytes(pathA);
    ASSERT_EQ(a.add(1, "Ann"), 0);
    ASSERT_EQ(b.add(2, "Bob"), 0);
    ASSERT_EQ(a.add(3, "Cy"), 0);
    EXPECT_TRUE(fileBytes(pathA) == beforeA);
    ASSERT_EQ(a.table.run(opCommit), 0);
    ASSERT_EQ(b.table.run(opCommit), 0);
    ASSERT_EQ(a.table.close(), 0);
    ASSERT_EQ(b.table.close(), 0);
  }
  EXPECT_EQ(storedPeople(pathA), 2u);
  EXPECT_EQ(storedPeople(pathB), 1u);
  EXPECT_TRUE(std::filesystem::exists(file("one/kestrand.tcf")));
}

// An operation on an enrolled file that ends in a corruption report (here a read the
// disk refuses) fails the transaction: COMMIT then rolls every file back.
TEST_F(TransactionOperationsTest, ACorruptionReportInTheTransactionMakesCommitRollBack) {
  const std::string pathA = file("one/a.kst");
  PeopleTable b(file("two/b.kst"));
  {
    PeopleTable a(pathA);
    ASSERT_EQ(a.table.run(opLogout), 0);
    ASSERT_EQ(b.table.run(opLogout), 0);
    ASSERT_EQ(a.add(1, "Ann"), 0);
    {
      platform::FaultPlan plan;
      plan.failRead = 1;
      platform::ScopedFaults failing(plan);
      EXPECT_EQ(b.add(2, "Bob"), err::kFileSystemError);
    }
    EXPECT_EQ(a.table.run(opCommit), err::kFileSystemError);
    a.set(1, "");
    EXPECT_EQ(a.getByKey(*a.byId), err::kRecordNotFound);
    // The failed COMMIT leaves LOGOUT active; the ROLLBACK that ends it finds nothing left.
    ASSERT_EQ(a.table.run(opRollback), 0);
    ASSERT_EQ(a.table.close(), 0);
  }
  EXPECT_EQ(storedPeople(pathA), 0u);
}

// The table whose operation failed refuses everything but CLOSE until it is closed, and
// a table in a transaction cannot close: its ROLLBACK must go through, or the program
// could never close it again.
TEST_F(TransactionOperationsTest, TheFailedTableRollsBackAndClosesAfterAReport) {
  const std::string path = file("one/people.kst");
  {
    PeopleTable people(path);
    ASSERT_EQ(people.add(1, "Ann"), 0);
    ASSERT_EQ(people.table.run(opLogout), 0);
    {
      platform::FaultPlan plan;
      plan.failRead = 1;
      platform::ScopedFaults failing(plan);
      EXPECT_EQ(people.add(2, "Bob"), err::kFileSystemError);
    }
    EXPECT_EQ(people.table.run(opRollback), 0);
    ASSERT_EQ(people.table.close(), 0);
    ASSERT_EQ(people.table.open(), 0);
    EXPECT_EQ(people.add(3, "Cy"), 0);
    ASSERT_EQ(people.table.close(), 0);
  }
  EXPECT_EQ(storedPeople(path), 2u);
}

TEST_F(TransactionOperationsTest, FlushReportsALostStreamBatchOnce) {
  PeopleTable people(file("people.kst"));
  tableStateOf(*people.table.context())->failedStreamCommit = 300 + 112;
  EXPECT_EQ(people.table.run(opFlush), 300 + 112);
  EXPECT_EQ(people.table.run(opFlush), 0);
}

// ENDVIEW flushes only a view that INVIEW marked, and INVIEW marks none under STREAM.
TEST_F(TransactionOperationsTest, EndViewFlushesOnlyAMarkedView) {
  const std::string path = file("people.kst");
  PeopleTable people(path);
  ASSERT_EQ(people.table.run(opStream), 0);
  std::string before = fileBytes(path);
  ASSERT_EQ(people.add(1, "Ann"), 0);
  EXPECT_EQ(people.table.run(opEndView), 0);
  EXPECT_TRUE(fileBytes(path) == before) << "ENDVIEW without INVIEW";
  ASSERT_EQ(people.table.run(opInView), 0);
  EXPECT_EQ(people.table.run(opEndView), 0);
  EXPECT_TRUE(fileBytes(path) == before) << "INVIEW under STREAM";

  ASSERT_EQ(people.table.run(opFlush), 0);
  EXPECT_FALSE(fileBytes(path) == before) << "FLUSH";
  before = fileBytes(path);
  ASSERT_EQ(people.table.run(opInView), 0);
  ASSERT_EQ(people.table.run(opStream), 0);
  ASSERT_EQ(people.add(2, "Bob"), 0);
  EXPECT_TRUE(fileBytes(path) == before);
  EXPECT_EQ(people.table.run(opEndView), 0);
  EXPECT_FALSE(fileBytes(path) == before) << "the marked view was not flushed";
}

}  // namespace
}  // namespace kestrand

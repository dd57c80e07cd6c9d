// SEND: the full-build switch, the table's user flags, the transaction control file
// name, and the listing of a data file's tables, one name at a time or into a queue.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "platform/fault_seam.h"
#include "runtime/program_queue.h"
#include "store/transaction.h"
#include "support/test_driver.h"
#include "tables/table_test_support.h"

namespace kestrand {
namespace {

using testing_support::DeclaredFile;

std::string send(DeclaredFile& file, const std::string& option) {
  pushText(option);
  EXPECT_EQ(file.run(opSend), 0) << option;
  return popText();
}

std::string getProperty(DeclaredFile& file, const std::string& property) {
  pushText(property);
  file.call(opGetProperty, {0});
  return popText();
}

class DriverOptionsTest : public testing_support::TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    testing_support::makeTables(path, {{"ORDERS", 2}, {"CUSTOMERS", 1}, {"TCF_LOG"}, {"AB"}});
  }
  void TearDown() override {
    rollbackTransaction(transactionSet());
    setControlFileName(transactionSet(), "");
    TableTest::TearDown();
  }

  std::string path = file("shop.kst");
  DeclaredFile orders{DeclaredFile::kTable, path + "\\!orders"};
};

TEST_F(DriverOptionsTest, TheFullBuildSwitchIsWhatTheNextBuildSees) {
  EXPECT_EQ(send(orders, "FULLBUILD"), "OFF");
  EXPECT_EQ(send(orders, "FULLBUILD=on"), "OFF");  // the reply is the switch as it was
  EXPECT_EQ(send(orders, "FULLBUILD"), "ON");
  EXPECT_EQ(getProperty(orders, "29232"), "1");

  // A BUILD (here of the closed table, which it opens itself) clears the switch.
  ASSERT_EQ(orders.run(opBuildFile), 0);
  EXPECT_EQ(send(orders, "FULLBUILD"), "OFF");
  EXPECT_EQ(getProperty(orders, "29232"), "");

  // The switch holds across an open: a BUILD that opens the table itself sees it.
  EXPECT_EQ(send(orders, "FULLBUILD=On"), "OFF");
  ASSERT_EQ(orders.open(), 0);
  EXPECT_EQ(send(orders, "FULLBUILD"), "ON");
  ASSERT_EQ(orders.close(), 0);
  EXPECT_EQ(send(orders, "fullbuild=OFF"), "ON");
  EXPECT_EQ(send(orders, "FULLBUILD"), "OFF");
  EXPECT_EQ(send(orders, "FULLBUILD=ONCE"), "OFF");  // the two characters after "=" count
  EXPECT_EQ(send(orders, "FULLBUILD=YES"), "ON");
  EXPECT_EQ(send(orders, "FULLBUILD"), "OFF");
}

TEST_F(DriverOptionsTest, TheFlagsValueIsKeptInTheFile) {
  EXPECT_EQ(send(orders, "FLAGS=42"), "");  // closed: nothing changes
  ASSERT_EQ(orders.open(), 0);
  EXPECT_EQ(send(orders, "FLAGS"), "0");
  EXPECT_EQ(send(orders, "flags=42"), "0");
  EXPECT_EQ(send(orders, "FLAGS"), "42");
  ASSERT_EQ(orders.close(), 0);
  ASSERT_EQ(orders.open(), 0);
  EXPECT_EQ(send(orders, "FLAGS=-7"), "42");
  EXPECT_EQ(send(orders, "FLAGS"), "-7");
  ASSERT_EQ(orders.close(), 0);

  // A table open for reading shows the value and keeps it.
  ASSERT_EQ(orders.open(0x40), 0);
  EXPECT_EQ(send(orders, "FLAGS"), "-7");
  EXPECT_EQ(send(orders, "FLAGS=1"), "");
  EXPECT_EQ(send(orders, "FLAGS"), "-7");
  ASSERT_EQ(orders.close(), 0);

  // The flags are the table's own.
  DeclaredFile customers(DeclaredFile::kTable, path + "\\!customers");
  ASSERT_EQ(customers.open(), 0);
  EXPECT_EQ(send(customers, "FLAGS"), "0");
  ASSERT_EQ(customers.close(), 0);
}

TEST_F(DriverOptionsTest, AFlagsValueTheDiskRefusesIsReportedAndNotKept) {
  ASSERT_EQ(orders.open(), 0);
  {
    platform::FaultPlan plan;
    plan.failWrite = 1;
    plan.failLaterWrites = true;
    platform::ScopedFaults fullDisk(plan);
    pushText("FLAGS=42");
    EXPECT_NE(orders.run(opSend), 0);
    popText();
  }
  orders.close();
  ASSERT_EQ(orders.open(), 0);
  EXPECT_EQ(send(orders, "FLAGS"), "0");
}

TEST_F(DriverOptionsTest, TheControlFileNameRepliesWithTheNameSetBefore) {
  const std::string first = file("first.tcf");
  const std::string second = file("second.tcf");
  EXPECT_EQ(send(orders, "TCF"), "");
  EXPECT_EQ(send(orders, "TCF=" + first), "");
  EXPECT_EQ(send(orders, "TCF=" + second), first);
  EXPECT_EQ(transactionSet().previousName, first);
  EXPECT_EQ(send(orders, "TCF="), second);
  EXPECT_EQ(send(orders, "TCF"), "");
  EXPECT_EQ(transactionSet().explicitName, std::nullopt);

  // "TCF" matches anywhere, in upper case only.
  EXPECT_EQ(send(orders, "USE TCF=" + first), "");
  EXPECT_EQ(send(orders, "tcf=" + second), "");
  EXPECT_EQ(send(orders, "TCF"), first);
}

TEST_F(DriverOptionsTest, TheControlFileNameIsKeptAsAFullPathOfBoundedLength) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  send(orders, "TCF=shared.tcf");
  std::filesystem::current_path(before);
  EXPECT_EQ(send(orders, "TCF"), file("shared.tcf"));

  const std::string tooLong = "/" + std::string(kMaxControlFileName, 'x');
  EXPECT_EQ(send(orders, "TCF=" + tooLong), "");
  EXPECT_EQ(send(orders, "TCF"), file("shared.tcf"));
}

TEST_F(DriverOptionsTest, TheControlFileNameStaysWhileFilesAreEnrolled) {
  const std::string control = file("shared.tcf");
  send(orders, "TCF=" + control);
  ASSERT_EQ(orders.open(), 0);
  ASSERT_EQ(orders.run(opLogout), 0);
  EXPECT_EQ(send(orders, "TCF=" + file("other.tcf")), "");
  EXPECT_EQ(send(orders, "TCF="), "");
  EXPECT_EQ(send(orders, "TCF"), control);
  ASSERT_EQ(orders.run(opRollback), 0);
  EXPECT_EQ(send(orders, "TCF="), control);
}

// The order of matching: the spelled-out case where "TCF" wins over "FULLBUILD", and
// the listing options that win over "TCF", so that a table name holding it is listed.
TEST_F(DriverOptionsTest, OptionsAreMatchedInTheirOrder) {
  const std::string control = file("x.tcf");
  EXPECT_EQ(send(orders, "FULLBUILD=ON TCF=" + control), "");
  EXPECT_EQ(send(orders, "TCF"), control);
  EXPECT_EQ(send(orders, "FULLBUILD"), "OFF");

  ASSERT_EQ(orders.open(), 0);
  EXPECT_EQ(send(orders, "PNM=ORDERS"), "TCF_LOG");
  EXPECT_EQ(send(orders, "PNM=TCF_LOG"), "");
  EXPECT_EQ(send(orders, "TCF"), control);
  EXPECT_EQ(send(orders, "FLAGS TCF"), control);  // "TCF" before "FLAGS"
  EXPECT_EQ(send(orders, "NOTHING"), "");
}

TEST_F(DriverOptionsTest, FeedingBackEachNameWalksEveryTableInOrder) {
  EXPECT_EQ(send(orders, "PNM="), "");  // closed
  ASSERT_EQ(orders.open(), 0);
  std::vector<std::string> names;
  for (std::string name = send(orders, "PNM="); !name.empty() && names.size() < 10; name = send(orders, "PNM=" + name))
    names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"AB", "CUSTOMERS", "ORDERS", "TCF_LOG"}));
  EXPECT_EQ(send(orders, "PNM=B"), "CUSTOMERS");  // the name given need not exist
  // A text longer than any stored name still finds the next one, and harms nothing.
  EXPECT_EQ(send(orders, "PNM=" + std::string(70000, 'A')), "AB");
  EXPECT_EQ(send(orders, "PNM=AB" + std::string(70000, 'A')), "CUSTOMERS");
  EXPECT_EQ(orders.run(opRecordsFile), 0);
}

TEST_F(DriverOptionsTest, EveryTableNameGoesIntoAQueueTheRuntimeIssued) {
  runtime::ProgramQueue queue(5);
  EXPECT_EQ(send(orders, "PNMQ=" + std::to_string(queue.handle())), "");  // closed: the file is opened here
  EXPECT_EQ(queue.entries(), (std::vector<std::string>{"AB   ", "CUSTO", "ORDER", "TCF_L"}));

  ASSERT_EQ(orders.open(), 0);
  runtime::ProgramQueue wide(12);
  send(orders, "PNMQ=" + std::to_string(wide.handle()));
  EXPECT_EQ(wide.entries(), (std::vector<std::string>{"AB          ", "CUSTOMERS   ", "ORDERS      ",
                                                      "TCF_LOG     "}));
}

TEST_F(DriverOptionsTest, TheQueueGetsATableWhoseNameIsEmptyToo) {
  testing_support::makeTables(path, {{"", 1}});
  runtime::ProgramQueue queue(4);
  send(orders, "PNMQ=" + std::to_string(queue.handle()));
  EXPECT_EQ(queue.entries(), (std::vector<std::string>{"    ", "AB  ", "CUST", "ORDE", "TCF_"}));
}

TEST_F(DriverOptionsTest, AListingIntoAnythingButALiveQueueAddsNothing) {
  runtime::QueueHandle freed = 0;
  {
    runtime::ProgramQueue gone(8);
    freed = gone.handle();
  }
  runtime::ProgramQueue queue(8);
  for (const std::string& number : {std::to_string(freed), std::to_string(queue.handle() + 1000), std::string("0"),
                                    std::string("-1"), std::string("x"), std::to_string(queue.handle() + (uint64_t{1} << 32))}) {
    EXPECT_EQ(send(orders, "PNMQ=" + number), "") << number;
  }
  EXPECT_FALSE(runtime::isQueue(freed));
  EXPECT_TRUE(queue.entries().empty());

  // A data file that cannot be opened lists nothing and reports nothing.
  DeclaredFile missing(DeclaredFile::kTable, file("missing.kst") + "\\!orders");
  EXPECT_EQ(send(missing, "PNMQ=" + std::to_string(queue.handle())), "");
  EXPECT_TRUE(queue.entries().empty());
  EXPECT_FALSE(testing_support::fileExists(file("missing.kst")));
}

}  // namespace
}  // namespace kestrand

// Opening, creating and closing tables, and the data files they share.
#include "tables/table_open.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "filelayer/operation_code.h"
#include "platform/fault_seam.h"
#include "support/child_process.h"
#include "store/record_tree.h"
#include "tables/data_file_registry.h"
#include "tables/table_close.h"
#include "tables/table_name.h"
#include "tables/table_records.h"
#include "tables/table_state.h"
#include "tables/table_test_support.h"

namespace kestrand {
namespace {

using testing_support::fileBytes;
using testing_support::fileRecords;
using testing_support::makeTables;
using testing_support::RecordList;
using testing_support::DeclaredFile;
using testing_support::tableNames;
using testing_support::tableRecords;

using TableOpenTest = testing_support::TableTest;

TEST_F(TableOpenTest, CreateReplacesAnExistingTableAndKeepsTheOthers) {
  const std::string path = file("shop.kst");
  makeTables(path, {{"A", 5}, {"B", 3}});
  const RecordList before = fileRecords(path);
  // The lower-case "a" names the existing table "A", because table names are upper-cased.
  DeclaredFile again(DeclaredFile::kTable, path + "\\!a");
  ASSERT_EQ(again.create(), 0);

  const RecordList after = fileRecords(path);
  EXPECT_EQ(tableRecords(after, "B"), tableRecords(before, "B"));
  const RecordList a = tableRecords(after, "A");
  ASSERT_FALSE(a.empty());
  EXPECT_GT(a[0].second, tableRecords(before, "A")[0].second);  // a new number
  // The loop starts after the first record, the one the check above reads the number from; no
  // record of type byte 0xF3 may remain under the new number.
  for (auto r = a.begin() + 1; r != a.end(); ++r) EXPECT_NE(uint8_t(r->first[4]), 0xF3) << "a data record survived";
  // The old number owns nothing any more.
  const std::string oldNumber = tableRecords(before, "A")[0].second;
  // The first four bytes of each key are the number of the table that owns it.
  for (const auto& [key, data] : after) EXPECT_NE(key.substr(0, 4), oldNumber);
}

TEST_F(TableOpenTest, CreateOnAMissingFileMakesTheFileWithThatTable) {
  const std::string path = file("new.kst");
  DeclaredFile table(DeclaredFile::kTable, path + "\\!only");
  ASSERT_EQ(table.create(), 0);
  EXPECT_EQ(tableStateOf(*table.context()), nullptr);  // left closed
  EXPECT_EQ(tableNames(fileRecords(path)), std::vector<std::string>{"ONLY"});
}

// One block is reused: after it opened and closed A, a create under a new name must add C and
// leave A's records as they were.
TEST_F(TableOpenTest, CreateThroughABlockThatOpenedAnotherTableKeepsIt) {
  const std::string path = file("shop.kst");
  makeTables(path, {{"A", 4}});
  const RecordList before = fileRecords(path);
  DeclaredFile table(DeclaredFile::kTable, path + "\\!a");
  ASSERT_EQ(table.open(), 0);
  ASSERT_EQ(table.close(), 0);
  table.setName(path + "\\!c");
  ASSERT_EQ(table.create(), 0);
  const RecordList after = fileRecords(path);
  EXPECT_EQ(tableRecords(after, "A"), tableRecords(before, "A"));
  EXPECT_EQ(tableNames(after), (std::vector<std::string>{"A", "C"}));
}

TEST_F(TableOpenTest, OpenOfAMissingTableChangesNothing) {
  const std::string path = file("shop.kst");
  makeTables(path, {{"A", 4}});
  const std::string before = fileBytes(path);
  DeclaredFile table(DeclaredFile::kTable, path + "\\!nosuch");
  EXPECT_EQ(table.open(), err::kFileNotFound);
  // A failed open writes nothing to the file and leaves no data file registered; the same block
  // then opens an existing table.
  EXPECT_EQ(fileBytes(path), before);
  EXPECT_EQ(registeredDataFiles(), 0u);
  table.setName(path + "\\!a");
  EXPECT_EQ(table.open(), 0);
}

TEST_F(TableOpenTest, OpenNamesTheTableCanonically) {
  const std::string path = file("shop.kst");
  makeTables(path, {{"UNNAMED", 1}, {"orders", 1}});
  // "shop" is completed to shop.kst, and the name the context gets is the file path alone, because
  // the UNNAMED table is left out.
  DeclaredFile unnamed(DeclaredFile::kTable, file("shop"));  // no separator, no extension
  ASSERT_EQ(unnamed.open(), 0);
  EXPECT_EQ(unnamed.context()->name, path);
  DeclaredFile orders(DeclaredFile::kTable, path + "\\!Orders");
  ASSERT_EQ(orders.open(), 0);
  // The table part of the canonical name is upper-cased.
  EXPECT_EQ(orders.context()->name, path + "\\!ORDERS");
}

TEST_F(TableOpenTest, WriteOnlyOpenIsRefused) {
  const std::string path = file("shop.kst");
  makeTables(path, {{"A", 1}});
  DeclaredFile table(DeclaredFile::kTable, path + "\\!a");
  EXPECT_EQ(table.open(0x41), err::kAccessDenied);
  // The share operation is refused for the same mode as open, and neither call leaves a data file
  // registered.
  EXPECT_EQ(table.run(opShare, {0x41}), err::kAccessDenied);
  EXPECT_EQ(registeredDataFiles(), 0u);
}

TEST_F(TableOpenTest, CloseOfATableThatIsNotOpenDoesNothing) {
  DriverContext ctx;
  EXPECT_EQ(closeTable(ctx), 0);
}

TEST_F(TableOpenTest, NamesInAnotherLetterCaseFindTheFile) {
  makeTables(file("Shop.kst"), {{"A", 2}});
  DeclaredFile found(DeclaredFile::kTable, file("shop") + "\\!a");
  ASSERT_EQ(found.open(), 0);
  // The context takes the spelling of the file found on disk, not the spelling that was given.
  EXPECT_EQ(found.context()->name, file("Shop.kst") + "\\!A");
  // A new file takes the name as given.
  DeclaredFile created(DeclaredFile::kTable, file("Fresh") + "\\!t");
  ASSERT_EQ(created.create(), 0);
  // No file matches, so the given spelling is kept and ".KST" is appended.
  EXPECT_TRUE(std::filesystem::exists(file("Fresh.KST")));
}

TEST_F(TableOpenTest, AnEmptyFileIsNoTableAndStaysEmpty) {
  const std::string path = file("empty.kst");
  std::ofstream(path).close();
  // With both modes, open and remove report a missing table and never write a header into the
  // empty file.
  for (uint32_t mode : {0x40u, 0x42u}) {
    DeclaredFile table(DeclaredFile::kTable, path + "\\!a");
    EXPECT_EQ(table.open(mode), err::kFileNotFound);
    EXPECT_EQ(table.remove(), err::kFileNotFound);
  }
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST_F(TableOpenTest, TwoBlocksOnOneFileShareOneDataFile) {
  const std::string path = file("shop.kst");
  makeTables(path, {{"A", 3}, {"B", 2}});
  std::filesystem::create_symlink(path, file("link.kst"));
  DeclaredFile a(DeclaredFile::kTable, path + "\\!a");
  DeclaredFile b(DeclaredFile::kTable, file("link.kst") + "\\!b");  // another name of the same file
  ASSERT_EQ(a.open(), 0);
  ASSERT_EQ(b.open(), 0);
  // Two names of one file lead to a single shared DataFile, which counts one holder per open
  // block.
  ASSERT_EQ(tableStateOf(*a.context())->dataFile.get(), tableStateOf(*b.context())->dataFile.get());
  DataFile& shared = *tableStateOf(*b.context())->dataFile;
  EXPECT_EQ(registeredDataFiles(), 1u);
  EXPECT_EQ(dataFileHolders(shared), 2u);

  ASSERT_EQ(a.close(), 0);
  EXPECT_EQ(dataFileHolders(shared), 1u);
  // After the first close the shared file still serves lookups for the block that holds it.
  RecordPtr probe = tableNameRecord("B");
  EXPECT_NE(findExact(shared, *probe), nullptr);  // still working for the other
  ASSERT_EQ(b.close(), 0);
  // The last close removes the data file from the registry.
  EXPECT_EQ(registeredDataFiles(), 0u);
}

TEST_F(TableOpenTest, NamesDifferingInCaseAreTwoFiles) {
  makeTables(file("x.kst"), {{"A", 1}});
  std::filesystem::copy_file(file("x.kst"), file("X.kst"));
  DeclaredFile lower(DeclaredFile::kTable, file("x.kst") + "\\!a");
  DeclaredFile upper(DeclaredFile::kTable, file("X.kst") + "\\!a");
  ASSERT_EQ(lower.open(), 0);
  ASSERT_EQ(upper.open(), 0);
  // Each exact name that exists is used as given, so the two spellings register two data files.
  EXPECT_NE(tableStateOf(*lower.context())->dataFile.get(), tableStateOf(*upper.context())->dataFile.get());
  EXPECT_EQ(registeredDataFiles(), 2u);
}

TEST_F(TableOpenTest, AFailedOpenIsSharedWithNobody) {
  DataFile* first = nullptr;
  DataFile* second = nullptr;
  // A failed acquire still hands out a DataFile that must be released, and it is not registered
  // for later callers to share.
  EXPECT_EQ(acquireDataFile(file("gone.KST"), "", 0x42, first), 2);
  // Tried again, not handed out as if it were open.
  EXPECT_EQ(acquireDataFile(file("gone.KST"), "", 0x42, second), 2);
  EXPECT_NE(first, second);
  releaseDataFile(*first);
  releaseDataFile(*second);
  EXPECT_EQ(registeredDataFiles(), 0u);
}

// A crash after each write, flush and cut of the CREATE that makes a new file, with
// and without losing what was not flushed: the file then holds no table (absent, empty,
// or a header alone) or the whole new table, never something no program can open, and
// the table can be created again.
TEST_F(TableOpenTest, ACrashWhileCreatingANewFileLeavesNoTableOrTheTable) {
  const std::string path = file("new.kst");
  uint64_t steps = 0;
  {
    // The first run has an empty plan and only counts the steps of a full create, which sets the
    // range of crash points tried.
    platform::ScopedFaults counting(platform::FaultPlan{});
    ASSERT_EQ(DeclaredFile(DeclaredFile::kTable, path + "\\!t").create(), 0);
    steps = platform::faultCounts().steps;
  }
  const RecordList created = fileRecords(path);
  ASSERT_GT(steps, 3u);
  for (uint32_t seed : {0u, 1u, 2u, 3u, 4u}) {
    // Seed 0 is a process crash. The others are power cuts that lose unflushed data, with survivor
    // seeds 0 to 3.
    const bool power = seed != 0;
    uint64_t none = 0, whole = 0;
    for (uint64_t k = 1; k <= steps; ++k) {
      SCOPED_TRACE((power ? "power cut " + std::to_string(seed) : std::string("process crash")) + ", step " +
                   std::to_string(k));
      // Each crash run starts from a missing file, as the first run did.
      std::filesystem::remove(path);
      // The crash ends the process, so it runs in a child and the parent checks what is left on
      // disk.
      const int status = testing_support::runInChild([&] {
        platform::ScopedFaults crash(
            platform::FaultPlan{.crashAfterStep = k, .loseUnflushed = power, .survivorSeed = seed - 1});
        DeclaredFile(DeclaredFile::kTable, path + "\\!t").create();
        return 0;
      });
      EXPECT_EQ(status, platform::kFaultCrashExitCode);
      const ErrorCode opened = DeclaredFile(DeclaredFile::kTable, path + "\\!t").open();
      EXPECT_TRUE(opened == 0 || opened == err::kFileNotFound) << opened;
      if (opened == 0) {
        {
          DataFile dataFile;  // the next writer completes what the crash left
          ASSERT_EQ(testing_support::openForWrite(dataFile, path, 0x42), 0);
          destroyDataFile(dataFile);
        }
        // A table that can be opened after the crash must hold exactly the records of the complete
        // create.
        EXPECT_TRUE(fileRecords(path) == created);
        ++whole;
      } else {
        ++none;
      }
      // Whatever the crash left, a new create must succeed and leave T as the only table.
      EXPECT_EQ(DeclaredFile(DeclaredFile::kTable, path + "\\!t").create(), 0);
      EXPECT_EQ(tableNames(fileRecords(path)), std::vector<std::string>{"T"});
    }
    // Both outcomes must occur for each seed, so the crash points reach both before and after the
    // create takes effect.
    EXPECT_GT(none, 0u);
    EXPECT_GT(whole, 0u);
  }
}

}  // namespace
}  // namespace kestrand

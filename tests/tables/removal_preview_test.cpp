// The dry run of a removal: what it says would go is what a REMOVE then takes, records
// by kind and pages, and the file is not touched by it.
#include "tables/removal_preview.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fault_seam.h"
#include "records/shop_file.h"
#include "store/store_checker.h"
#include "tables/table_test_support.h"

namespace kestrand {
namespace {

using testing_support::DeclaredFile;
using testing_support::fileBytes;
using testing_support::fileRecords;
using testing_support::RecordList;
using testing_support::tableNumberOf;

using RemovalPreviewTest = testing_support::TableTest;

// The shop's three tables with a large plain table among them, whose pages lie
// between theirs and the end of the file.
std::string makeFile(const std::string& path) {
  // The shop file is made first and BIG is added after it, and then the small plain table last is
  // created. The returned bytes let each test restore the same starting file.
  testing_support::makeShopFile(path);
  testing_support::makeTables(path, {{"BIG", 3000, 300}});
  DeclaredFile last(DeclaredFile::kTable, path + "\\!last");
  last.declarePlainRecord(16);
  EXPECT_EQ(last.create(), 0);
  return fileBytes(path);
}

// Only the full name is declared, with no record layout, keys or memos, because REMOVE needs
// nothing more.
ErrorCode removeTable(const std::string& path, const std::string& name) {
  DeclaredFile table(DeclaredFile::kTable, path + "\\!" + name);
  table.declareNoRecord();
  table.declareNoKeysOrMemos();
  return table.remove();
}

struct Kinds {
  uint64_t data = 0, entries = 0, segments = 0, counters = 0, definition = 0, locale = 0;
};

// A key starts with the 4-byte table number and has its type at byte 4. Keys shorter than five
// bytes or from other tables are skipped. Types up to 0xF2 count as key entries, 0xF3 as data,
// 0xF6 as counters, 0xFA as definition and 0xFB as locale. Every other type counts as a memo
// segment.
Kinds kindsOf(const RecordList& all, const TableNumber& table) {
  Kinds kinds;
  for (const auto& [key, data] : all) {
    if (key.size() < 5 || key.compare(0, 4, reinterpret_cast<const char*>(table.data()), 4) != 0) continue;
    const uint8_t type = uint8_t(key[4]);
    uint64_t& count = type <= 0xF2   ? kinds.entries
                      : type == 0xF3 ? kinds.data
                      : type == 0xF6 ? kinds.counters
                      : type == 0xFA ? kinds.definition
                      : type == 0xFB ? kinds.locale
                                     : kinds.segments;
    ++count;
  }
  return kinds;
}

TEST_F(RemovalPreviewTest, TheDryRunSaysWhatTheRemovalThenTakes) {
  const std::string original = makeFile(file("model.kst"));
  for (const std::string name : {"PEOPLE", "NOTES", "ORDERS", "BIG", "LAST"}) {
    SCOPED_TRACE(name);
    const std::string path = file(name + ".kst");
    // Every name starts from a fresh copy of the same model bytes, so each preview and removal
    // sees an identical file.
    testing_support::writeBytes(path, original);
    const RecordList before = fileRecords(path);
    const Kinds kinds = kindsOf(before, tableNumberOf(before, name));
    const StoreCheck pagesBefore = checkDataFile(path, "");

    const RemovalPreview preview = describeRemoval(path, name, "");
    ASSERT_EQ(preview.error, 0);
    // The preview has read the file but left every byte as it was.
    EXPECT_TRUE(fileBytes(path) == original);
    EXPECT_EQ(preview.tableName, name);
    EXPECT_FALSE(preview.deletesFile);
    EXPECT_EQ(preview.dataRecords, kinds.data);
    EXPECT_EQ(preview.keyEntries, kinds.entries);
    EXPECT_EQ(preview.memoSegments, kinds.segments);
    EXPECT_EQ(preview.countersRecords, kinds.counters);
    EXPECT_EQ(preview.definitionBlocks, kinds.definition);
    EXPECT_EQ(preview.localeRecords, kinds.locale);
    // Every record of the table falls into one of the named kinds.
    EXPECT_EQ(preview.otherRecords, 0u);
    EXPECT_EQ(preview.fileBytesBefore, original.size());
    EXPECT_EQ(preview.pagesBefore, pagesBefore.pages);

    ASSERT_EQ(removeTable(path, name), 0);
    const RecordList after = fileRecords(path);
    // The preview's total must equal the number of records the real REMOVE took from the file.
    EXPECT_EQ(preview.records(), before.size() - after.size());
    EXPECT_EQ(preview.fileBytesAfter, std::filesystem::file_size(path));
    EXPECT_EQ(preview.pagesAfter, checkDataFile(path, "").pages);
  }
}

TEST_F(RemovalPreviewTest, TheLastTableTakesTheFileWithIt) {
  const std::string path = file("one.kst");
  testing_support::makeTables(path, {{"ONLY", 500, 40}});
  // The lower-case name matches ONLY, and as the only table its removal deletes the file.
  const RemovalPreview preview = describeRemoval(path, "only", "");
  ASSERT_EQ(preview.error, 0);
  EXPECT_TRUE(preview.deletesFile);
  EXPECT_EQ(preview.dataRecords, 500u);
  EXPECT_EQ(preview.fileBytesAfter, 0u);
  EXPECT_EQ(preview.pagesAfter, 0u);
  // When the file goes, every page it had is given back.
  EXPECT_EQ(preview.pagesGivenBack(), checkDataFile(path, "").pages);
  ASSERT_EQ(removeTable(path, "ONLY"), 0);
  EXPECT_FALSE(testing_support::fileExists(path));
}

TEST_F(RemovalPreviewTest, WhatCannotBeRemovedIsSaidAsRemoveWouldSayIt) {
  const std::string path = file("shop.kst");
  // Before the file exists, the preview fails as REMOVE would.
  EXPECT_EQ(describeRemoval(path, "PEOPLE", "").error, err::kFileNotFound);
  const std::string bytes = makeFile(path);
  EXPECT_EQ(describeRemoval(path, "NOSUCH", "").error, err::kFileNotFound);
  // A password given for a file that has none is an invalid data file, the same as in prunex.
  EXPECT_EQ(describeRemoval(path, "PEOPLE", "secret").error, err::kInvalidDataFile);
  EXPECT_TRUE(fileBytes(path) == bytes);
}

// Whichever read fails, the dry run says it failed, or gives the figures it gives on a
// sound disk; and it never writes.
TEST_F(RemovalPreviewTest, AReadThatFailsEndsTheDryRunWithAnError) {
  const std::string path = file("shop.kst");
  const std::string bytes = makeFile(path);
  // The figures from a run without faults are what any successful faulted run must match.
  const RemovalPreview sound = describeRemoval(path, "BIG", "");
  ASSERT_EQ(sound.error, 0);
  bool completed = false;
  // The n-th read fails. The loop ends once a run makes fewer than n reads, because then the fault
  // never fired.
  for (uint64_t n = 1; !completed; ++n) {
    SCOPED_TRACE("read " + std::to_string(n));
    // This bounds the loop if the run kept making more reads.
    ASSERT_LT(n, 5000u);
    RemovalPreview preview;
    {
      platform::ScopedFaults failing({.failRead = n});
      preview = describeRemoval(path, "BIG", "");
      completed = platform::faultCounts().reads < n;
      EXPECT_EQ(platform::faultCounts().writes, 0u);
    }
    // A run that still succeeds despite the failed read must report the same figures as the sound
    // run.
    if (preview.error == 0) {
      EXPECT_EQ(preview.records(), sound.records());
      EXPECT_EQ(preview.fileBytesAfter, sound.fileBytesAfter);
      EXPECT_EQ(preview.pagesAfter, sound.pagesAfter);
    } else {
      // Any failed read is reported as a file system error, except that a failure of the very
      // first read may end with another code.
      EXPECT_TRUE(preview.error == err::kFileSystemError || n == 1) << preview.error;
    }
  }
  // No faulted run changed the file.
  EXPECT_TRUE(fileBytes(path) == bytes);
}

}  // namespace
}  // namespace kestrand

#include "store/commit.h"

#include <gtest/gtest.h>

#include <fstream>

#include "store/byte_coding.h"
#include "store/corruption.h"
#include "store/report_numbers.h"
#include "store/data_file_access.h"
#include "store/page_allocation.h"
#include "store/page_cache.h"
#include "store/page_image.h"
#include "store/record_tree.h"
#include "store/store_test_support.h"
#include "support/temp_dir.h"

namespace kestrand {
namespace {

using namespace testing_support;

class CommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    armErrorExit();
    path = dir.file("data.kst");
  }
  TempDir dir;
  std::string path;
};

TEST_F(CommitTest, FirstCommitOfAnEmptyFile) {
  DataFile file;
  ASSERT_EQ(openForWrite(file, path, kCreate | kDenyNone | kReadWrite), 0);
  getRoot(file);  // the sentinel alone: a class-1 leaf
  ASSERT_EQ(commit(file).number, 0u);
  std::string bytes = fileBytes(path);
  ASSERT_EQ(bytes.size(), 1280u);
  FileHeader header;
  std::memcpy(header.data(), bytes.data(), kHeaderBytes);
  EXPECT_TRUE(header.hasSignature());
  EXPECT_EQ(header.rootPage(), 0);
  EXPECT_EQ(header.start(1), 0u);
  EXPECT_EQ(header.end(1), 1u);
  for (int k = 2; k <= kSizeClasses; ++k) {
    EXPECT_EQ(header.start(k), 1u) << k;
    EXPECT_EQ(header.end(k), 1u) << k;
  }
  EXPECT_EQ(header.commitStart(), 768u);
  EXPECT_EQ(header.commitEnd(), 768u);
  EXPECT_EQ(header.changeCount(), 3);
  // The leaf at page 0: home 512, 18 bytes stored, the sentinel's entry.
  const uint8_t expected[] = {0x00, 0x02, 0, 0, 18, 0, 18, 0, 18, 0, 1, 0, 0, 0xC0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes.data() + 512, expected, sizeof expected), 0);
  truncateToUsed(file);
  EXPECT_EQ(fileBytes(path).size(), 768u);
  destroyDataFile(file);
  EXPECT_EQ(checkerProblems(path), "");
}

TEST_F(CommitTest, ChangesSurviveReopeningAlsoWithAPassword) {
  for (const std::string password : {"", "secret"}) {
    std::string name = dir.file("p" + std::to_string(password.size()) + ".kst");
    RecordSet expected;
    {
      DataFile file;
      ASSERT_EQ(openForWrite(file, name, kCreate | kDenyNone | kReadWrite, password), 0);
      for (int i = 0; i < 500; ++i) expected["k" + std::to_string(i * 7919 % 1000)] = std::string(i % 300, char('a' + i % 26));
      insertAll(file, expected);
      destroyDataFile(file);
    }
    EXPECT_EQ(checkerProblems(name, password), "");
    DataFile reread;
    ASSERT_EQ(openDataFile(reread, name, kDenyNone | kReadWrite, password), 0);
    EXPECT_EQ(readAll(reread), expected);
    if (!password.empty()) {
      DataFile wrong;
      EXPECT_EQ(openDataFile(wrong, name, kDenyNone | kReadWrite, "other"), err::kInvalidDataFile);
      EXPECT_FALSE(wrong.diskFile().handle.valid());
    }
  }
}

TEST_F(CommitTest, DamagedStoredSizeIsReported) {
  {
    DataFile file;
    ASSERT_EQ(openForWrite(file, path, kCreate | kDenyNone | kReadWrite), 0);
    insertText(file, "a", "1");
    destroyDataFile(file);
  }
  std::string bytes = fileBytes(path);
  bytes[512 + 4] = char(0x40);  // stored size 0x140: two units in a class-1 slot
  bytes[512 + 5] = char(0x01);
  writeBytes(path, bytes);
  DataFile file;
  ASSERT_EQ(openDataFile(file, path, kDenyNone | kReadWrite, ""), 0);
  EXPECT_EQ(reportOf([&] { findExact(file, *record("a")); }), kReportImageMisfitsSlot);
}

// Entries that run past their page's unpacked size end the load with 1602; the records
// decoded before are freed again.
TEST_F(CommitTest, EntriesOverrunningTheirPageAreReported) {
  {
    DataFile file;
    ASSERT_EQ(openForWrite(file, path, kCreate | kDenyNone | kReadWrite), 0);
    for (int i = 0; i < 5; ++i) insertText(file, "k" + std::to_string(i), noise(100, i));
    destroyDataFile(file);
  }
  std::string bytes = fileBytes(path);
  uint8_t* leaf = reinterpret_cast<uint8_t*>(bytes.data()) + 512;
  uint16_t stored = loadLe16(leaf + 4);
  ASSERT_EQ(stored, loadLe16(leaf + 6)) << "the leaf is stored uncoded";
  leaf[4] = leaf[6] = uint8_t(stored - 1);  // the same slot, one byte short for the entries
  leaf[5] = leaf[7] = uint8_t((stored - 1) >> 8);
  writeBytes(path, bytes);
  DataFile file;
  ASSERT_EQ(openDataFile(file, path, kDenyNone | kReadWrite, ""), 0);
  EXPECT_EQ(reportOf([&] { findExact(file, *record("k1")); }), kReportEntriesMisfit);
}

// The order in which pages become dirty is the order the commit places and writes them.
// A leaf emptied by an erase gives its slot back first (the region's last page moves
// in, then that page's parent is repointed) and only then loses its separator, so its
// parent becomes dirty after the moved page.
//
// The case, 30 records of 1400 bytes (k00..k29) in two levels:
//   root 0 (class 1): children 57 (class 33: sentinel, k00-k05), 1 (class 28: k06-k10),
//   90 (class 39: k11-k17), 29 (class 28: k18-k22), 129 (class 39: k23-k29).
// Erasing k10..k06 empties page 1; page 29, the last of region 28, moves into its slot
// and the root is repointed; then the root loses the separator k06. The commit closes
// the gap region 28 left: page 57 (class 33) moves to 29. So the commit area holds page
// 1 (the moved leaf), then the root, then page 29 (the moved class-33 leaf), then the
// header copy.
TEST_F(CommitTest, AnEmptiedLeafGivesItsSlotBackBeforeItsParentChanges) {
  makeSettledFile(path, fiveLeafRecords());
  DataFile file;
  ASSERT_EQ(openForWrite(file, path, kDenyNone | kReadWrite), 0);
  ASSERT_EQ(file.header().rootPage(), 0);
  ASSERT_EQ(file.header().start(28), 1u);
  ASSERT_EQ(file.header().end(28), 57u);
  for (const char* key : {"k10", "k09", "k08", "k07", "k06"}) ASSERT_TRUE(eraseText(file, key));
  stopAfterPhaseOne(file);

  const std::string bytes = fileBytes(path);
  FileHeader header;
  std::memcpy(header.data(), bytes.data(), kHeaderBytes);
  std::vector<uint32_t> homes;
  for (uint32_t p = header.commitStart(); p < header.commitEnd();) {
    const auto* image = reinterpret_cast<const uint8_t*>(bytes.data() + p);
    homes.push_back(loadLe32(image));
    p += imageLength(image);
  }
  EXPECT_EQ(homes, (std::vector<uint32_t>{pageOffset(1), pageOffset(0), pageOffset(29), 0}));
}

}  // namespace
}  // namespace kestrand

/*
 * Tests of how pages sit in size-class regions of the file header, and of the header's four-byte
 * number counter. They check where a new page goes, how a smaller class pushes larger regions up,
 * and how emptying a leaf moves the region's last page into the freed slot and repoints its
 * parent. They also check that compacting a file with no gaps changes nothing. Each test builds a
 * DataFile in memory or on disk with openForWrite, changes it, then reads header starts and ends
 * and the root's child numbers.
 */
#include "store/page_allocation.h"

#include <gtest/gtest.h>

#include "store/commit.h"
#include "store/corruption.h"
#include "store/report_numbers.h"
#include "store/data_file_access.h"
#include "store/page_cache.h"
#include "store/page_tree.h"
#include "store/record_tree.h"
#include "store/store_test_support.h"
#include "support/temp_dir.h"

namespace kestrand {
namespace {

using namespace testing_support;

class PageAllocationTest : public ::testing::Test {
 protected:
  void SetUp() override { armErrorExit(); }
  TempDir dir;
};

// A class-3 root gets slot [0,3) and every higher region starts empty at 3; allocating a class-1
// page puts region 1 at [0,1), which shifts region 3 to [1,4), so the root becomes page 1 and the
// header's root page follows it.
TEST_F(PageAllocationTest, FirstPageGetsPageZeroAndASmallerClassMovesIt) {
  DataFile file;
  PageNode* root = getRoot(file);
  placePage(file, root->number, 3);
  const FileHeader& h = file.header();
  EXPECT_EQ(root->number, 0);
  EXPECT_EQ(h.rootPage(), 0);
  EXPECT_EQ(h.start(3), 0u);
  EXPECT_EQ(h.end(3), 3u);
  for (int k = 4; k <= kSizeClasses; ++k) EXPECT_EQ(h.start(k), 3u);
  EXPECT_EQ(allocPage(file, 1), 0);
  EXPECT_EQ(root->number, 1);
  EXPECT_EQ(h.rootPage(), 1);
  EXPECT_EQ(h.start(3), 1u);
  EXPECT_EQ(h.end(3), 4u);
  EXPECT_EQ(h.end(1), 1u);
  EXPECT_EQ(sizeClass(file, 1), 3);
  EXPECT_EQ(sizeClass(file, -1), 0);
  // Page 4 equals end(3), one past the class-3 region, so it belongs to no region, while -1 gives
  // class 0 without a report.
  EXPECT_EQ(reportOf([&] { sizeClass(file, 4); }), kReportPageInNoRegion);
}

// A middle leaf emptied: the region's last page fills its slot and its parent follows.
TEST_F(PageAllocationTest, FreeingAMiddleSlotRepointsTheMovedPagesParent) {
  std::string path = dir.file("slots.kst");
  RecordSet records;
  for (int i = 0; i < 400; ++i) records["k" + std::to_string(10000 + i)] = std::string(60, 'r');
  DataFile file;
  ASSERT_EQ(openForWrite(file, path, kCreate | kDenyNone | kReadWrite), 0);
  insertAll(file, records);
  ASSERT_EQ(commit(file).number, 0u);
  ASSERT_EQ(lockAndRefresh(file, true), 0);
  PageNode* root = getRoot(file);
  ASSERT_EQ(root->level, 1);
  // Leaves of 4096-odd bytes are class 16 or 17; take the class of the first leaf.
  int k = sizeClass(file, treeFirst(root->tree)->childPage);
  // Each class-k page takes k page numbers, so the slot count is the region's width divided by k.
  uint32_t count = (file.header().end(k) - file.header().start(k)) / uint32_t(k);
  ASSERT_GE(count, 3u);
  // The first page number of the region's last slot.
  int32_t last = int32_t(file.header().end(k)) - k;
  // A slot before the region's last whose leaf is not the leftmost (which keeps the sentinel).
  int32_t middle = -1;
  std::string low, high;
  // Starting at the first record's successor skips the leftmost leaf; low and high bound the keys
  // of the chosen leaf, with "\xff" standing in when no record follows.
  for (StoreRecord* s = treeSuccessor(treeFirst(root->tree)); s != nullptr && middle < 0; s = treeSuccessor(s)) {
    if (s->childPage >= last || sizeClass(file, s->childPage) != k) continue;
    middle = s->childPage;
    low.assign(reinterpret_cast<char*>(s->bytes()), s->keyLength);
    StoreRecord* next = treeSuccessor(s);
    high = next ? std::string(reinterpret_cast<char*>(next->bytes()), next->keyLength) : "\xff";
  }
  ASSERT_GE(middle, 0);
  for (auto it = records.lower_bound(low); it != records.end() && it->first < high;) {
    ASSERT_TRUE(eraseText(file, it->first));
    it = records.erase(it);
  }
  // Emptying the middle leaf frees one slot, and the last page fills it, so the region ends one
  // slot earlier.
  EXPECT_EQ(file.header().end(k), uint32_t(last));
  bool repointed = false;
  // No child may still point at the old last slot, and one child must now name the freed slot.
  for (StoreRecord* s = treeFirst(getRoot(file)->tree); s != nullptr; s = treeSuccessor(s)) {
    EXPECT_NE(s->childPage, last);
    repointed |= s->childPage == middle;
  }
  EXPECT_TRUE(repointed);
  EXPECT_EQ(readAll(file), records);
  ASSERT_EQ(commit(file).number, 0u);
  truncateToUsed(file);
  EXPECT_EQ(checkerProblems(path), "");
}

TEST_F(PageAllocationTest, CompactingAFileWithoutGapsMovesNothing) {
  std::string path = dir.file("compact.kst");
  DataFile file;
  ASSERT_EQ(openForWrite(file, path, kCreate | kDenyNone | kReadWrite), 0);
  for (int i = 0; i < 300; ++i) insertText(file, std::to_string(i), std::string(i % 700, 'c'));
  ASSERT_EQ(commit(file).number, 0u);
  ASSERT_EQ(lockAndRefresh(file, true), 0);
  FileHeader before = file.header();
  // A freshly committed file has no gaps, so compacting must dirty no page and leave the header
  // bytes unchanged.
  compactRegions(file);
  EXPECT_EQ(file.cache.dirtyPageCount, 0u);
  EXPECT_EQ(file.header().bytes, before.bytes);
}

TEST_F(PageAllocationTest, NumberCounter) {
  DataFile file;
  ASSERT_EQ(lockAndRefresh(file, true), 0);
  // Setting the counter does not mark the file modified; only handing out a number does.
  setLastNumber(file, {0x00, 0x00, 0x00, 0xFF});
  EXPECT_FALSE(file.modified());
  // The bytes carry like a big-endian number: 00 00 00 FF becomes 00 00 01 00.
  EXPECT_EQ(nextNumber(file), (std::array<uint8_t, 4>{0x00, 0x00, 0x01, 0x00}));
  EXPECT_TRUE(file.modified());
  setLastNumber(file, {0xFD, 0xFF, 0xFF, 0xFE});
  EXPECT_EQ(nextNumber(file), (std::array<uint8_t, 4>{0xFD, 0xFF, 0xFF, 0xFF}));
  // FD FF FF FF is the last number handed out; every later call reports exhaustion.
  EXPECT_EQ(reportOf([&] { nextNumber(file); }), kReportNumbersExhausted);
  EXPECT_EQ(reportOf([&] { nextNumber(file); }), kReportNumbersExhausted);  // the counter stays at its limit
  file.setReadMode(true);
  EXPECT_EQ(reportOf([&] { nextNumber(file); }), kReportNumberInReadMode);
}

}  // namespace
}  // namespace kestrand

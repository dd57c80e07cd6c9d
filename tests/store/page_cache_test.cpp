/*
 * Tests of which clean pages the page cache keeps under a budget. setCacheBudget evicts the oldest
 * clean leaves first and interior pages only when they pass half the budget. Dirty and pinned
 * pages are never evicted, and dropCache empties both rings, dirty pages included. addPages fills
 * the cache directly with clean pages of a fixed cost, so no file on disk is needed.
 */
#include "store/page_cache.h"

#include <gtest/gtest.h>

#include "store/corruption.h"
#include "store/record_tree.h"
#include "store/store_test_support.h"

namespace kestrand {
namespace {

// Clean pages 0..count-1, added oldest first, each costing `cost`; `interior` pages
// (from the first) are interior ones.
void addPages(DataFile& file, int count, uint32_t cost, int interior = 0) {
  // Pages are added in number order, so page 0 is the oldest and the first to be evicted.
  for (int n = 0; n < count; ++n) {
    PageNode* page = addCleanPage(file, n);
    page->loaded = true;
    page->level = n < interior ? 1 : 0;  // costs nothing yet: no count to correct
    setPageCost(*page, cost);
  }
}

std::vector<int32_t> cachedPages(DataFile& file, int count) {
  std::vector<int32_t> cached;
  for (int n = 0; n < count; ++n)
    if (findCachedPage(file, n) != nullptr) cached.push_back(n);
  return cached;
}

std::vector<int32_t> range(int32_t from, int32_t to) {
  std::vector<int32_t> numbers;
  for (int32_t n = from; n < to; ++n) numbers.push_back(n);
  return numbers;
}

std::vector<int32_t> join(std::vector<int32_t> a, const std::vector<int32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// At 1,000 per page a 25,000 budget keeps 25 pages, e.g. pages 15..39, or 2 interior pages plus
// the 23 newest leaves. With 20 interior pages, those over half the budget go, leaving 12 interior
// pages and 13 leaves.
TEST(PageCacheTest, CleanPagesStayWithinTheBudgetOldestLeavesFirst) {
  struct Case {
    const char* what;
    int pages;
    int interior;
    uint64_t budget;
    std::vector<int32_t> kept;
  } cases[] = {
      {"within the budget", 40, 0, 40'000, range(0, 40)},
      {"over it: the oldest go", 40, 0, 25'000, range(15, 40)},
      {"interior pages before leaves", 40, 2, 25'000, join(range(0, 2), range(17, 40))},
      {"interior pages over half the budget go too, down to half", 40, 20, 25'000, join(range(8, 20), range(27, 40))},
      {"the newest stay whatever the budget", 40, 0, 0, range(21, 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataFile file;
    addPages(file, c.pages, 1'000, c.interior);
    setCacheBudget(file, c.budget);
    EXPECT_EQ(cachedPages(file, c.pages), c.kept);
    EXPECT_EQ(file.brokenInvariant(), "");
  }
}

TEST(PageCacheTest, DirtyAndPinnedPagesAreNeverEvicted) {
  DataFile file;
  addPages(file, 150, 1'000);
  markDirty(*findCachedPage(file, 0));
  PagePin pin(findCachedPage(file, 1));
  // The dirty page moves to the dirty count, leaving 149 clean pages out of 150.
  EXPECT_EQ(file.cache.cleanPageCount, 149u);
  EXPECT_EQ(file.cache.dirtyPageCount, 1u);
  setCacheBudget(file, 0);
  EXPECT_NE(findCachedPage(file, 0), nullptr);
  EXPECT_NE(findCachedPage(file, 1), nullptr);
  // The pinned page survives as one of the minimum clean pages, and the dirty page is not counted
  // among them.
  EXPECT_EQ(file.cache.cleanPageCount, kMinCleanPages);  // the pinned one among them
  EXPECT_EQ(file.cache.dirtyPageCount, 1u);
}

TEST(PageCacheTest, DropCacheDiscardsDirtyPagesToo) {
  armErrorExit();
  DataFile file;
  for (int i = 0; i < 100; ++i) testing_support::insertText(file, "k" + std::to_string(i), std::string(100, 'x'));
  EXPECT_GT(file.cache.dirtyPageCount, 1u);
  // Unwritten changes are lost here, not written out.
  dropCache(file);
  EXPECT_EQ(file.cache.dirtyPageCount, 0u);
  EXPECT_EQ(file.cache.cleanPageCount, 0u);
  EXPECT_EQ(file.cache.cleanRing, nullptr);
  EXPECT_EQ(file.cache.dirtyRing, nullptr);
}

}  // namespace
}  // namespace kestrand

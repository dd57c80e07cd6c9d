// Movable memory blocks by handle: what BLOB contents live in.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "platform/movable_memory.h"

namespace kestrand::platform {
namespace {

TEST(MovableMemoryTest, AResizedBlockKeepsItsContentUpToTheSmallerSize) {
  MovableBlock block;
  // A fresh MovableBlock has no storage: its handle is 0 and its data pointer is null.
  EXPECT_EQ(block.handle(), 0u);
  EXPECT_EQ(block.data(), nullptr);
  ASSERT_TRUE(block.resize(10));
  ASSERT_NE(block.handle(), 0u);
  std::memcpy(block.data(), "0123456789", 10);
  const MemoryHandle handle = block.handle();

  ASSERT_TRUE(block.resize(100000));  // moves, most likely: the bytes come along
  // Growing keeps the handle even when the bytes move. The added bytes read as zero, as the check
  // of index 99999 shows.
  EXPECT_EQ(block.handle(), handle);
  EXPECT_EQ(block.size(), 100000u);
  EXPECT_EQ(std::memcmp(block.data(), "0123456789", 10), 0);
  EXPECT_EQ(block.data()[99999], 0);

  ASSERT_TRUE(block.resize(4));
  EXPECT_EQ(blockSize(handle), 4u);
  EXPECT_EQ(std::memcmp(lockBlock(handle), "0123", 4), 0);

  block.release();
  // After release, every free function treats the old handle as dead: no size, no pointer and no
  // resize.
  EXPECT_FALSE(isBlock(handle));
  EXPECT_EQ(blockSize(handle), 0u);
  EXPECT_EQ(lockBlock(handle), nullptr);
  EXPECT_FALSE(resizeBlock(handle, 8));
  freeBlock(handle);  // ignored
}

TEST(MovableMemoryTest, HandlesOfLiveBlocksAreNeverGivenAgain) {
  std::set<MemoryHandle> live;
  MemoryHandle freed = allocateBlock(1);
  freeBlock(freed);
  for (int i = 0; i < 50; ++i) {
    const MemoryHandle handle = allocateBlock(3);
    ASSERT_NE(handle, 0u);
    // A handle freed before the loop is not handed out again during the next 50 allocations, and
    // no two live blocks share a handle.
    EXPECT_NE(handle, freed);
    EXPECT_TRUE(live.insert(handle).second);
  }
  for (MemoryHandle handle : live) freeBlock(handle);
}

TEST(MovableMemoryTest, AFailedAllocationIsReportedAndLeavesTheBlockAsItWas) {
  MovableBlock block;
  ASSERT_TRUE(block.resize(3));
  std::memcpy(block.data(), "abc", 3);
  {
    // Allocations fail until this scope ends. A failed grow leaves the block's size and content as
    // they were.
    ScopedAllocationFailure noMemory;
    EXPECT_EQ(allocateBlock(8), 0u);
    EXPECT_FALSE(block.resize(64));
    EXPECT_EQ(block.size(), 3u);
    EXPECT_EQ(std::memcmp(block.data(), "abc", 3), 0);
    EXPECT_TRUE(block.resize(2));  // shrinking needs no memory
    MovableBlock other;
    EXPECT_FALSE(other.resize(1));
    EXPECT_EQ(other.handle(), 0u);
  }
  EXPECT_TRUE(block.resize(64));
}

}  // namespace
}  // namespace kestrand::platform

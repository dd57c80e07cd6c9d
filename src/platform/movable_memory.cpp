/*
 * Keeps every block in one process-wide table that maps a handle to a byte vector. allocateBlock
 * sizes the vector before taking a handle, so a failed allocation takes no handle. resizeBlock,
 * lockBlock, blockSize and freeBlock look the handle up in that table. MovableBlock calls these
 * through its one handle. ScopedAllocationFailure raises the table's failure flag and puts back
 * the value it found, so nested ones restore correctly.
 */
#include "platform/movable_memory.h"

#include <map>
#include <new>
#include <stdexcept>
#include <vector>

namespace kestrand::platform {

namespace {

struct BlockTable {
  std::map<MemoryHandle, std::vector<uint8_t>> blocks;
  MemoryHandle lastHandle = 0;
  bool failAllocations = false;
};

BlockTable& blockTable() {
  static BlockTable table;
  return table;
}

// Handles count up; after a wrap the live ones and 0 are skipped.
MemoryHandle freshHandle(BlockTable& table) {
  // lastHandle is 32 bits, so after 0xFFFFFFFF the increment gives 0, which is skipped; it then
  // gives 1, which is skipped too while still live.
  do {
    ++table.lastHandle;
  } while (table.lastHandle == 0 || table.blocks.count(table.lastHandle) != 0);
  return table.lastHandle;
}

bool sizeBytes(BlockTable& table, std::vector<uint8_t>& bytes, std::size_t size) {
  // Only growth is refused while failures are forced; shrinking or keeping the size still
  // succeeds.
  if (size > bytes.size() && table.failAllocations) return false;
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  // A block that shrank a lot gives its memory back; if that fails it keeps it.
  if (size < bytes.capacity() / 2) {
    try {
      bytes.shrink_to_fit();
    } catch (const std::bad_alloc&) {
    }
  }
  return true;
}

}  // namespace

MemoryHandle allocateBlock(std::size_t size) {
  BlockTable& table = blockTable();
  std::vector<uint8_t> bytes;
  // The flag is checked here as well because sizeBytes refuses only growth, so a zero-size
  // allocation would otherwise get through.
  if (table.failAllocations || !sizeBytes(table, bytes, size)) return 0;
  try {
    const MemoryHandle handle = freshHandle(table);
    table.blocks.emplace(handle, std::move(bytes));
    return handle;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

bool resizeBlock(MemoryHandle handle, std::size_t size) {
  BlockTable& table = blockTable();
  auto found = table.blocks.find(handle);
  if (found == table.blocks.end()) return false;
  return sizeBytes(table, found->second, size);
}

uint8_t* lockBlock(MemoryHandle handle) {
  BlockTable& table = blockTable();
  auto found = table.blocks.find(handle);
  // A live block of size 0 also gives null.
  if (found == table.blocks.end() || found->second.empty()) return nullptr;
  return found->second.data();
}

std::size_t blockSize(MemoryHandle handle) {
  BlockTable& table = blockTable();
  auto found = table.blocks.find(handle);
  return found == table.blocks.end() ? 0 : found->second.size();
}

bool isBlock(MemoryHandle handle) { return handle != 0 && blockTable().blocks.count(handle) != 0; }

void freeBlock(MemoryHandle handle) {
  if (handle != 0) blockTable().blocks.erase(handle);
}

bool MovableBlock::resize(std::size_t size) {
  if (handle_ != 0) return resizeBlock(handle_, size);
  handle_ = allocateBlock(size);
  return handle_ != 0;
}

void MovableBlock::release() {
  freeBlock(handle_);
  handle_ = 0;
}

ScopedAllocationFailure::ScopedAllocationFailure() : previous_(blockTable().failAllocations) {
  blockTable().failAllocations = true;
}

ScopedAllocationFailure::~ScopedAllocationFailure() { blockTable().failAllocations = previous_; }

}  // namespace kestrand::platform

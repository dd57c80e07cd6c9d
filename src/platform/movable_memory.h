// Movable memory blocks named by handles: the memory of BLOB contents, whose handle a
// program may read and pass back (its block is then copied, never shared). One table
// of blocks serves the whole process. A handle names its block until the block is
// freed and is never given to another block while that one lives; 0 names none.
//
// A block's bytes may move when it is resized: a pointer from lockBlock holds only
// until the next resize or free of that block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrand::platform {

using MemoryHandle = uint32_t;

// A new block of `size` bytes (zero-filled), or 0 when the memory cannot be had.
MemoryHandle allocateBlock(std::size_t size);
// Gives the block `size` bytes, keeping its content up to the smaller of the two sizes
// (new bytes are zero). False, and the block as it was, when the memory cannot be had
// or the handle names no block.
bool resizeBlock(MemoryHandle handle, std::size_t size);
// The block's bytes, or null for a handle that names no block (or an empty block).
uint8_t* lockBlock(MemoryHandle handle);
// The block's size; 0 for a handle that names no block.
std::size_t blockSize(MemoryHandle handle);
// Whether the handle names a live block.
bool isBlock(MemoryHandle handle);
// Frees the block; a handle that names none is ignored.
void freeBlock(MemoryHandle handle);

// One block owned by its holder and freed with it; empty (handle 0) until allocated.
class MovableBlock {
 public:
  MovableBlock() = default;
  ~MovableBlock() { freeBlock(handle_); }
  MovableBlock(const MovableBlock&) = delete;
  MovableBlock& operator=(const MovableBlock&) = delete;

  // A new block when there is none, else the block resized. False when the memory
  // cannot be had: the block is then as it was.
  bool resize(std::size_t size);
  void release();
  MemoryHandle handle() const { return handle_; }
  uint8_t* data() const { return lockBlock(handle_); }
  std::size_t size() const { return blockSize(handle_); }

 private:
  MemoryHandle handle_ = 0;
};

// For tests: while one lives, every allocation and every growth fails as if the memory
// were gone.
class ScopedAllocationFailure {
 public:
  ScopedAllocationFailure();
  ~ScopedAllocationFailure();
  ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
  ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;

 private:
  bool previous_;
};

}  // namespace kestrand::platform

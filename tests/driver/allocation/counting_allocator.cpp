/*
 * Replaces every global operator new and delete form with malloc-based routines that count
 * allocations while armed and make a chosen one fail. Each operator new goes through allocate,
 * which first asks failsNow whether this allocation is the armed failure. Each operator delete
 * goes through release. Both keep the live-block count that a test reads to see an operation gave
 * back all it took. armAllocationFailure resets the count and the failure flag before it sets the
 * armed flag. Each counter is a separate atomic read with relaxed order, so each value is exact on
 * its own but not ordered against the others.
 */
#include "driver/allocation/counting_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace kestrand::testing_support {

namespace {
// Armed state: gFailAt is the 1-based number of the allocation to fail (0 only counts), and
// gFailLater makes every later one fail too. gCounted and gFailed are reset at each arming, while
// gLive runs for the whole process.
std::atomic<bool> gArmed{false};
std::atomic<uint64_t> gFailAt{0};
std::atomic<uint64_t> gCounted{0};
std::atomic<bool> gFailed{false};
std::atomic<bool> gFailLater{false};
std::atomic<int64_t> gLive{0};

// True when this allocation is the one to fail.
bool failsNow() {
  if (!gArmed.load(std::memory_order_relaxed)) return false;
  // Allocations are numbered from 1 in the order they reach this point, so the first one after
  // arming is number 1. Nothing is counted while disarmed.
  const uint64_t number = gCounted.fetch_add(1, std::memory_order_relaxed) + 1;
  const uint64_t failAt = gFailAt.load(std::memory_order_relaxed);
  // With gFailAt 3, allocations 1 and 2 pass here and number 3 goes on to fail.
  if (failAt == 0 || number < failAt) return false;
  // Past the failing number, only an arming with andLater keeps failing. With gFailAt 3 and
  // andLater false, allocation 4 succeeds again.
  if (number > failAt && !gFailLater.load(std::memory_order_relaxed)) return false;
  gFailed.store(true, std::memory_order_relaxed);
  return true;
}

void* allocate(std::size_t size, std::size_t alignment, bool nothrow) {
  if (failsNow()) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  // operator new must hand out a distinct non-null block even for size 0, and malloc(0) may return
  // null, which would read as a failure.
  if (size == 0) size = 1;
  void* block = nullptr;
  // Alignments up to the default are already met by malloc, so only over-aligned requests take the
  // aligned_alloc path.
  if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    // aligned_alloc wants a size that is a multiple of the alignment. For size 10 and alignment
    // 32, (10 + 31) / 32 * 32 gives 32.
    block = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  } else {
    block = std::malloc(size);
  }
  // A real shortage from the C allocator is reported the same way as an armed failure, but it does
  // not set gFailed.
  if (block == nullptr) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  // Only blocks actually handed out are counted as live, so a failed allocation leaves gLive
  // unchanged.
  gLive.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void release(void* block) noexcept {
  // Deleting null is allowed and must not lower the live count.
  if (block == nullptr) return;
  gLive.fetch_sub(1, std::memory_order_relaxed);
  // Blocks from both malloc and aligned_alloc are released with free, which is why every delete
  // form can share this one routine.
  std::free(block);
}
}  // namespace

// Resets the count and the failure flag before arming, so counting starts again from 0 for the new
// failure.
void armAllocationFailure(uint64_t n, bool andLater) {
  gFailAt = n;
  gFailLater = andLater;
  gCounted = 0;
  gFailed = false;
  gArmed = true;
}

// Counting stops with the arming; the count and the failure flag keep their last values for the
// test to read.
void disarmAllocationFailure() { gArmed = false; }
uint64_t countedAllocations() { return gCounted; }
bool allocationFailed() { return gFailed; }
int64_t liveAllocations() { return gLive; }

}  // namespace kestrand::testing_support

using kestrand::testing_support::allocate;
using kestrand::testing_support::release;

// Passing the default alignment makes allocate take the malloc path for the unaligned forms.
constexpr std::size_t kPlain = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

void* operator new(std::size_t size) { return allocate(size, kPlain, false); }
void* operator new[](std::size_t size) { return allocate(size, kPlain, false); }
// The nothrow forms pass true so that a failure returns null instead of throwing std::bad_alloc.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, kPlain, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, kPlain, true); }
// The alignment argument is turned into a plain size for allocate. Only a value above the default
// alignment changes the path.
void* operator new(std::size_t size, std::align_val_t align) { return allocate(size, std::size_t(align), false); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocate(size, std::size_t(align), false); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return allocate(size, std::size_t(align), true);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return allocate(size, std::size_t(align), true);
}

void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
// The size and alignment arguments of the sized and aligned forms are not needed, since free takes
// the block alone.
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }

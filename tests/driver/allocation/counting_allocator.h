// A replacement of the global operator new and delete for the allocation failure tests
// (their own executable, so that no other test runs with it): it counts the allocations
// made while a failure is armed and makes the n-th of them fail (std::bad_alloc, or null
// for the nothrow forms), and it keeps the number of live allocations at all times, so
// that a test can see that an operation gives back everything it took.
#pragma once

#include <cstdint>

namespace kestrand::testing_support {

// Counts from 0 again; allocation number `n` (from 1) fails, 0 fails none and only
// counts. With `andLater` every allocation after it fails too (memory stays short).
void armAllocationFailure(uint64_t n, bool andLater = false);
void disarmAllocationFailure();
// Allocations counted since the last arming (the failed one included).
uint64_t countedAllocations();
// Whether the armed failure has happened.
bool allocationFailed();
// Allocations not yet freed, made by any form of operator new.
int64_t liveAllocations();

class FailingAllocation {
 public:
  explicit FailingAllocation(uint64_t n, bool andLater = false) { armAllocationFailure(n, andLater); }
  ~FailingAllocation() { disarmAllocationFailure(); }
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
};

}  // namespace kestrand::testing_support

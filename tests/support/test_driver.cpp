/*
 * One process-wide Driver, built from the Kestrand driver with its entry pointing back here,
 * receives every test block's operations. Each scoped class swaps one handler slot or service
 * pointer in it and restores the saved value on destruction, so nested objects must end in reverse
 * order.
 */
#include "support/test_driver.h"

#include "engine/kestrand_driver.h"

namespace kestrand::testing_support {

namespace {
Driver& testDriver() {
  // The static is composed once, on the first call.
  static Driver driver = [] {
    Driver composed = kestrandDriver();
    composed.entry = testDriverEntry;
    return composed;
  }();
  return driver;
}

bool inRange(int32_t code) { return code >= 0 && code <= kLastOperationCode; }
}  // namespace

std::intptr_t testDriverEntry(int32_t code, FileControlBlock* block, const std::intptr_t* args) {
  return runDriverEntry(testDriver(), code, block, args);
}

ScopedHandler::ScopedHandler(int32_t code, Handler handler) : code_(code) {
  // Out-of-range codes change nothing, and the destructor skips them the same way.
  if (!inRange(code)) return;
  Handler& slot = testDriver().operations.handlers[std::size_t(code)];
  previous_ = slot;
  slot = handler;
}

ScopedHandler::~ScopedHandler() {
  if (inRange(code_)) testDriver().operations.handlers[std::size_t(code_)] = previous_;
}

ScopedLockPause::ScopedLockPause(void (*pause)()) : previous_(testDriver().services.pauseBetweenLockAttempts) {
  testDriver().services.pauseBetweenLockAttempts = pause;
}

ScopedLockPause::~ScopedLockPause() { testDriver().services.pauseBetweenLockAttempts = previous_; }

ScopedInvariantCheck::ScopedInvariantCheck(void (*check)(const DriverContext& ctx))
    : previous_(testDriver().services.checkInvariants) {
  testDriver().services.checkInvariants = check;
}

ScopedInvariantCheck::~ScopedInvariantCheck() { testDriver().services.checkInvariants = previous_; }

}  // namespace kestrand::testing_support

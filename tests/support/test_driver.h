// The driver the tests' blocks use: composed as the Kestrand driver is, except that a
// test may put another handler into one operation's slot, or another pause between
// LOCKfile's attempts, for as long as an object lives. Scopes nest: the slot gets back
// what it held before.
#pragma once

#include <cstdint>

#include "driver/driver.h"

namespace kestrand::testing_support {

// The entry point for test blocks: the Kestrand driver's work with the test driver's
// handlers and services.
std::intptr_t testDriverEntry(int32_t code, FileControlBlock* block, const std::intptr_t* args);

class ScopedHandler {
 public:
  ScopedHandler(int32_t code, Handler handler);  // nullptr empties the slot
  ~ScopedHandler();
  ScopedHandler(const ScopedHandler&) = delete;
  ScopedHandler& operator=(const ScopedHandler&) = delete;

 private:
  int32_t code_;
  Handler previous_ = nullptr;
};

class ScopedLockPause {
 public:
  explicit ScopedLockPause(void (*pause)());
  ~ScopedLockPause();
  ScopedLockPause(const ScopedLockPause&) = delete;
  ScopedLockPause& operator=(const ScopedLockPause&) = delete;

 private:
  void (*previous_)();
};

class ScopedInvariantCheck {
 public:
  explicit ScopedInvariantCheck(void (*check)(const DriverContext& ctx));
  ~ScopedInvariantCheck();
  ScopedInvariantCheck(const ScopedInvariantCheck&) = delete;
  ScopedInvariantCheck& operator=(const ScopedInvariantCheck&) = delete;

 private:
  void (*previous_)(const DriverContext& ctx);
};

}  // namespace kestrand::testing_support

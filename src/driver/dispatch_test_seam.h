// For tests only: puts a handler into one dispatch slot for as long as the object
// lives (nullptr empties the slot), so that tests can drive the entry through
// handlers that do not exist yet or that fail on purpose. Scopes nest: the slot gets
// back what it held before.
#pragma once

#include <cstdint>
#include <optional>

#include "driver/operation_call.h"

namespace kestrand::testing_seam {

class ScopedHandler {
 public:
  ScopedHandler(int32_t code, Handler handler);
  ~ScopedHandler();
  ScopedHandler(const ScopedHandler&) = delete;
  ScopedHandler& operator=(const ScopedHandler&) = delete;

 private:
  int32_t code_;
  std::optional<Handler> previous_;
};

// For tests only: replaces the short pause between the attempts of LOCKfile for as
// long as the object lives, so that a test sees the pauses without waiting for them.
class ScopedLockPause {
 public:
  explicit ScopedLockPause(void (*pause)());
  ~ScopedLockPause();
  ScopedLockPause(const ScopedLockPause&) = delete;
  ScopedLockPause& operator=(const ScopedLockPause&) = delete;

 private:
  void (*previous_)();
};

}  // namespace kestrand::testing_seam

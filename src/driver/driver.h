// One driver as the file layer reaches it: the entry point its blocks hold, the
// handlers composed from the layers above, and the services the entry calls around
// every operation. The composition root (src/engine) puts the Kestrand driver together;
// a test may put together its own with other handlers or services.
#pragma once

#include <cstdint>

#include "driver/driver_context.h"
#include "driver/operation_table.h"
#include "filelayer/file_control_block.h"

namespace kestrand {

struct DriverServices {
  // After every operation on a context: the commit policy of the record layer.
  ErrorCode (*endOperation)(DriverContext& ctx, int32_t code) = nullptr;
  // After an unwinding: drops the changes the context's table has pending, so that
  // nothing half done is ever committed (the table layer's).
  void (*dropPendingChanges)(DriverContext& ctx) = nullptr;
  // Between two attempts of a LOCKfile that waits: a short pause.
  void (*pauseBetweenLockAttempts)() = nullptr;
  // After every operation, when set (the sanitizer build sets it): checks what must
  // hold between operations in the context's data files, and stops the process when
  // something does not.
  void (*checkInvariants)(const DriverContext& ctx) = nullptr;
  // Rebuilds key `key` (its index in the declaration) of the context's open table from
  // its records (the record layer's); `position` of `count` keys being rebuilt.
  ErrorCode (*rebuildKey)(DriverContext& ctx, std::size_t key, std::size_t position, std::size_t count) = nullptr;
  // Before an operation on a context whose table shares its data file with a deferred
  // BUILD another context runs: 92 when the operation would commit or let go of that
  // file in the middle of the build, else 0 (the table layer's).
  ErrorCode (*waitForBuildElsewhere)(const DriverContext& ctx, int32_t code) = nullptr;
};

struct Driver {
  DriverEntry entry = nullptr;  // what the blocks this driver serves hold
  OperationTable operations;
  DriverServices services;
};

// The entry's work for one operation (the steps from the context's creation to the
// posted error), for the given driver.
std::intptr_t runDriverEntry(const Driver& driver, int32_t code, FileControlBlock* block, const std::intptr_t* args);

}  // namespace kestrand

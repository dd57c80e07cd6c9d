#include "driver/error_exit.h"

#include <new>

#include "driver/driver.h"
#include "filelayer/error_codes.h"
#include "runtime/message_queue.h"

namespace kestrand {

void ErrorExitScope::restore() {
  if (restored_) return;
  restored_ = true;
  if (savedArmed_) {
    armErrorExit();
  } else {
    disarmErrorExit();
  }
  setCorruptionFileName(std::move(savedName_));
}

namespace {
// Drops what the failed operation left pending and tells a running deferred BUILD that
// it ended. A second failure while letting go changes nothing: the first one stands.
void endFailedOperation(const Driver& driver, FileControlBlock& block, DriverContext& ctx, int32_t failure,
                        ErrorCode error) {
  ctx.failureCode = failure;
  try {
    driver.services.dropPendingChanges(ctx);
  } catch (const DriverUnwind&) {
  } catch (const std::bad_alloc&) {
  }
  if (ctx.optionFlags & kFlagBuildRunning) {
    postError(error);
    setErrorFile(&block);
    try {
      runtime::sendMessage({runtime::kEventBuildDone, 1, reinterpret_cast<std::intptr_t>(&block)});
    } catch (const std::bad_alloc&) {
      // The program learns of the end from the error instead.
    }
  }
}
}  // namespace

ErrorCode takeUnwinding(const Driver& driver, FileControlBlock& block, const DriverUnwind& unwind) {
  DriverContext* ctx = block.context;
  if (ctx == nullptr) return err::kFileNotOpen;
  endFailedOperation(driver, block, *ctx, unwind.report, err::kFileSystemError);
  return err::kFileSystemError;
}

ErrorCode takeMemoryShortage(const Driver& driver, FileControlBlock& block) {
  if (DriverContext* ctx = block.context) {
    endFailedOperation(driver, block, *ctx, kFailureMemoryShortage, err::kInsufficientMemory);
  }
  return repeatMemoryShortage();
}

ErrorCode repeatMemoryShortage() {
  setFileErrorFromCode(err::kInsufficientMemory);
  return err::kInsufficientMemory;
}

}  // namespace kestrand

#include "driver/error_exit.h"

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

ErrorCode takeUnwinding(const Driver& driver, FileControlBlock& block, const DriverUnwind& unwind) {
  DriverContext* ctx = block.context;
  if (ctx == nullptr) return err::kFileNotOpen;
  ctx->failureCode = unwind.report;
  try {
    driver.services.dropPendingChanges(*ctx);
  } catch (const DriverUnwind&) {
    // A second report while letting go changes nothing: the first one stands.
  }
  if (ctx->optionFlags & kFlagBuildRunning) {
    postError(err::kFileSystemError);
    setErrorFile(&block);
    runtime::sendMessage({runtime::kEventBuildDone, 1, reinterpret_cast<std::intptr_t>(&block)});
  }
  return err::kFileSystemError;
}

}  // namespace kestrand

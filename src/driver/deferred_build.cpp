#include "driver/deferred_build.h"

#include "driver/context_lifecycle.h"
#include "driver/driver.h"
#include "driver/driver_identity.h"
#include "filelayer/call_driver.h"
#include "filelayer/file_registry.h"
#include "filelayer/operation_code.h"
#include "runtime/message_queue.h"

namespace kestrand {

namespace {
// The message names a block by its address: it is taken only for a block the file
// layer knows, whose context still waits for a build and is not running one.
std::intptr_t deliverBuildEvent(const runtime::WindowMessage& message) {
  const auto* named = reinterpret_cast<const FileControlBlock*>(message.second);
  if (named == nullptr) return 0;
  const FileRegistryEntry* entry = findRegisteredFile(*named);
  if (entry == nullptr || entry->block == nullptr) return 0;
  FileControlBlock& block = *entry->block;
  const DriverContext* ctx = block.context;
  if (ctx == nullptr || ctx->deferredOperation == 0 || (ctx->optionFlags & kFlagBuildRunning)) return 0;
  return callDriver(opBuildEvent, block);
}

// The block's context after a build: the one in use, or a new one when the build
// left the block without. A creation error becomes the result when there is none.
DriverContext* contextAfterBuild(OperationCall& call, ErrorCode& result) {
  FileControlBlock& block = *call.block;
  if (block.context == nullptr) {
    ErrorCode error = createContext(block, kDriverName);
    if (error != 0) {
      if (block.context != nullptr) destroyContext(block);
      if (result == 0) result = error;
    }
  }
  call.context = block.context;
  return call.context;
}
}  // namespace

ErrorCode deferBuild(OperationCall& call) {
  DriverContext& ctx = *call.context;
  ctx.optionFlags &= ~kFlagBuildDeferred;
  // A build deferred earlier and not yet run is replaced: the message posted for it
  // runs this one, and the message posted now finds nothing left to run.
  ctx.deferredText1.clear();
  ctx.deferredText2.clear();
  ctx.deferredKey = nullptr;
  ctx.deferredOperation = call.code;
  if (operationRow(call.code).has(kTakesKey)) ctx.deferredKey = call.key;
  if (call.code == opBuildDyn) ctx.deferredText1 = call.text1;
  if (call.code == opBuildDynFilter) {
    ctx.deferredText1 = call.text2;  // the filter
    ctx.deferredText2 = call.text1;  // the components
  }
  runtime::setMessageHandler(kDeferredBuildMessage, deliverBuildEvent);
  runtime::postMessage({kDeferredBuildMessage, 0, reinterpret_cast<std::intptr_t>(call.block)});
  return 0;
}

ErrorCode runBuildEvent(OperationCall& call) {
  DriverContext& ctx = *call.context;
  // One build at a time: BUILDevent issued while one runs (from its own events) waits.
  if (ctx.optionFlags & kFlagBuildRunning) return err::kBuildInProgress;
  if (ctx.deferredOperation == 0) return 0;
  ctx.optionFlags |= kFlagBuildRunning;

  // The remembered BUILD is taken out of the context: it runs once.
  std::intptr_t args[8] = {};
  OperationCall build = call.nested(ctx.deferredOperation, args);
  build.context = &ctx;
  const OperationRow& row = operationRow(build.code);
  build.key = row.has(kTakesKey) ? ctx.deferredKey : nullptr;
  if (build.key != nullptr) args[0] = reinterpret_cast<std::intptr_t>(build.key->declaration);
  if (build.code == opBuildDyn) build.text1 = std::move(ctx.deferredText1);
  if (build.code == opBuildDynFilter) {
    build.text1 = std::move(ctx.deferredText2);  // the components
    build.text2 = std::move(ctx.deferredText1);  // the filter
  }
  ctx.deferredText1.clear();
  ctx.deferredText2.clear();
  ctx.deferredOperation = 0;
  ctx.deferredKey = nullptr;

  ErrorCode result = 0;
  if (row.has(kDeferrable)) {
    Handler handler = call.driver->operations.handler(build.code);
    result = handler != nullptr ? handler(build) : err::kUnsupportedFunction;
  }
  if (DriverContext* current = contextAfterBuild(call, result)) current->optionFlags &= ~kFlagBuildRunning;
  if (result == -1) call.result = -1;
  return result;
}

}  // namespace kestrand

#include "driver/driver.h"

#include <new>
#include <string>

#include "driver/activity_log.h"
#include "driver/context_lifecycle.h"
#include "driver/driver_identity.h"
#include "driver/entry_runners.h"
#include "driver/error_exit.h"
#include "driver/operation_state.h"
#include "driver/resynchronisation.h"
#include "filelayer/call_driver.h"
#include "filelayer/error_codes.h"
#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "platform/clock.h"

namespace kestrand {

namespace {
constexpr std::intptr_t kNoArguments[8] = {};

void refreshFromBlock(DriverContext& ctx, const FileControlBlock& block) {
  if (!(ctx.propertyMarks & kMarkName) && block.name.length != 0) ctx.name = driverCopy(block.name);
  if (!(ctx.propertyMarks & kMarkOwner) && block.owner.length != 0) ctx.owner = driverCopy(block.owner);
  if (!(ctx.propertyMarks & kMarkDriverOptions) && block.driverOptions.length != 0) {
    ctx.driverOptions = driverCopy(block.driverOptions);
  }
}

// Every later operation on a context whose table unwound ends with 90 and the same
// file error details, until CLOSE; after a memory shortage with 8.
ErrorCode repeatFailure(const DriverContext& ctx) {
  if (ctx.failureCode == kFailureMemoryShortage) return repeatMemoryShortage();
  std::string message = corruptionMessage();
  setFileError(std::to_string(ctx.failureCode), message.c_str());
  return err::kFileSystemError;
}

// After NEXT or PREVIOUS: the position reached, kept for a saved state. This runs
// after the caller's exit state is back, so it arms an exit of its own: an unwinding
// here ends this operation, never the caller's.
ErrorCode keepPositionAfterReading(const Driver& driver, FileControlBlock& block, DriverContext& ctx) {
  ctx.positionAfterReading.reset();
  const int32_t code = ctx.orderKey != nullptr ? opPositionKey : opPositionFile;
  Handler position = driver.operations.handler(code);
  if (position == nullptr) return 0;
  ErrorExitScope callerExit;
  setCorruptionFileName(ctx.name);
  armErrorExit();
  std::intptr_t args[8] = {};
  if (ctx.orderKey != nullptr) args[0] = reinterpret_cast<std::intptr_t>(ctx.orderKey->declaration);
  OperationCall call = OperationCall::make(driver, code, &block, &ctx, args);
  call.key = ctx.orderKey;
  try {
    if (position(call) == 0) ctx.positionAfterReading = std::move(call.textResult);
  } catch (const DriverUnwind& unwind) {
    return takeUnwinding(driver, block, unwind);
  } catch (const std::bad_alloc&) {
    return takeMemoryShortage(driver, block);
  }
  return 0;
}

// DESTROY frees the context right after its close. When that close unwound (its
// commit or truncation reported a failure), the table still holds its locks and its
// data file; the close of a context that records a failure gives them up, so it runs
// once more. A second report changes nothing: the first one stands.
void releaseTableAfterUnwinding(const Driver& driver, FileControlBlock& block) {
  Handler close = driver.operations.handler(opDestroy);
  if (close == nullptr || block.context == nullptr) return;
  OperationCall again = OperationCall::make(driver, opDestroy, &block, block.context, kNoArguments);
  try {
    close(again);
  } catch (const DriverUnwind&) {
    // The first report stands.
  } catch (const std::bad_alloc&) {
    // So does the first failure.
  }
}

KeyDescriptor* operationKey(const OperationRow& row, const std::intptr_t* args) {
  if (!row.has(kTakesKey)) return nullptr;
  auto* declaration = reinterpret_cast<KeyDeclaration*>(args[0]);
  return declaration != nullptr ? declaration->driverKey : nullptr;
}

// A context for the operation, created unless it is CLOSE or DESTROY. False when the
// creation failed (and left none).
bool attachContext(FileControlBlock& block, int32_t code, ErrorCode& error) {
  if (block.context != nullptr || code == opDestroy || code == opClose) return true;
  error = createContext(block, kDriverName);
  if (error != 0) {
    if (block.context != nullptr) destroyContext(block);
    return false;
  }
  readActivityLogSettings(*block.context);
  return true;
}

// Everything before the handler: resynchronisation, the exit's table name, a recorded
// failure, the state check and the refresh of the texts. 0 lets the handler run.
ErrorCode admitOperation(FileControlBlock& block, const OperationCall& call) {
  const int32_t code = call.code;
  if (code == opNext || code == opPrevious || code == opSkip) {
    resynchronise(block, *block.context, code);
    if (block.context == nullptr) return err::kFileNotOpen;  // the nested operations left no context
  }
  DriverContext& ctx = *block.context;
  setCorruptionFileName(ctx.name);
  armErrorExit();
  // After an unwinding only CLOSE, NAME, DESTROY and ROLLBACK go on: closing is what
  // releases the table's locks and its data file, and DESTROY closes too. A table in a
  // transaction cannot close; the program gives the failed transaction up first.
  if (ctx.failureCode != 0 && code == opClose) {
    ctx.optionFlags |= kFlagOpen;
  } else if (ctx.failureCode != 0 && code != opName && code != opDestroy && code != opRollback) {
    return repeatFailure(ctx);
  }
  if (ErrorCode refused = checkOperation(ctx, call.key, code, call.text1)) return refused;
  if (call.driver->services.waitForBuildElsewhere != nullptr) {
    if (ErrorCode refused = call.driver->services.waitForBuildElsewhere(ctx, code)) return refused;
  }
  if (operationRow(code).has(kRefreshesName) && !(ctx.optionFlags & kFlagOpen)) refreshFromBlock(ctx, block);
  return 0;
}

// The bookkeeping after the state update; an unwinding while the position is taken
// becomes the operation's error.
ErrorCode recordOutcome(const Driver& driver, FileControlBlock& block, DriverContext& ctx, int32_t code,
                        ErrorCode error) {
  ctx.lastResult = error == err::kNothingToReport ? 0 : error;
  if (error == 0 && (ctx.postActions & kPostClearError)) clearError();
  if (error == err::kInvalidRecordDeclaration) ctx.destroyPending = 1;
  if (ctx.postActions & kPostRecordSequence) {
    ctx.lastSequenceOperation = code;
    ctx.lastSequenceResult = error;
    if (code == opNext || code == opPrevious) {
      if (ErrorCode unwound = keepPositionAfterReading(driver, block, ctx)) {
        error = unwound;
        ctx.lastResult = error;
      }
    }
  }
  if (ctx.postActions & kPostRecordOperation) ctx.lastRecordOperation = code;
  if (ctx.postActions & kPostDropResync) ctx.resyncPosition.reset();
  return error;
}
}  // namespace

namespace {
std::intptr_t runOperation(const Driver& driver, int32_t code, FileControlBlock& block, const std::intptr_t* args) {
  const OperationRow& row = operationRow(code);
  // A THREAD block's per-thread instance starts without a context: the runtime makes it.

  ErrorExitScope callerExit;
  OperationCall call = OperationCall::make(driver, code, &block, nullptr, args != nullptr ? args : kNoArguments);
  ErrorCode error = 0;

  if (block.context != nullptr && block.context->destroyPending && code != opDestroy) {
    callDriver(opDestroy, block, {0});  // a context marked after a 47 is rebuilt from the block
    error = errorCode();
  }
  // Taken whatever happens later.
  if (row.has(kOneText) || row.has(kTwoTexts)) call.text1 = popText();
  if (row.has(kTwoTexts)) call.text2 = popText();
  bool proceed = attachContext(block, code, error);

  uint32_t start = 0;
  bool timed = false;
  if (proceed && block.context != nullptr) {
    if (block.context->profileFlag) {
      start = platform::ticksSinceStart();
      timed = true;
    }
    call.key = operationKey(row, call.args);
    error = admitOperation(block, call);
    if (error == 0) {
      call.context = block.context;
      try {
        error = dispatchOperation(call);
      } catch (const DriverUnwind& unwind) {
        error = takeUnwinding(driver, block, unwind);
        if (code == opDestroy) releaseTableAfterUnwinding(driver, block);
      } catch (const std::bad_alloc&) {
        error = takeMemoryShortage(driver, block);
        if (code == opDestroy) releaseTableAfterUnwinding(driver, block);
      }
    }
  }
  DriverContext* ctx = block.context;  // handlers may have destroyed or replaced it
  KeyDescriptor* key = call.key != nullptr && ctx != nullptr && call.key->context == ctx ? call.key : nullptr;

  if (ctx != nullptr && ctx->profileFlag && !(block.flags & kBlockNoLog)) {
    uint32_t now = platform::ticksSinceStart();
    logOperation(*ctx, key, kDriverName, code, error, timed ? now - start : 0);
  }

  ErrorCode committed = 0;
  try {
    if (ctx != nullptr) committed = driver.services.endOperation(*ctx, code);
  } catch (const DriverUnwind& unwind) {
    error = takeUnwinding(driver, block, unwind);
  } catch (const std::bad_alloc&) {
    error = takeMemoryShortage(driver, block);
  }
  if (error == 0) error = committed;

  callerExit.restore();
  call.text1.clear();
  call.text2.clear();

  if (ctx != nullptr) applyOperation(*ctx, key, code, error);
  if (row.has(kTextResult)) pushText(std::move(call.textResult));
  if (ctx != nullptr) {
    error = recordOutcome(driver, block, *ctx, code, error);
    if (code == opDestroy) destroyContext(block);
  }

  if (driver.services.checkInvariants != nullptr && block.context != nullptr) {
    driver.services.checkInvariants(*block.context);
  }

  std::intptr_t result = call.result;
  if (error != 0) {
    if (error != err::kNothingToReport) {
      // Whatever ran short of memory (the context's creation, a BLOB), the details say
      // so, not what an earlier failure left there.
      if (error == err::kInsufficientMemory) setFileErrorFromCode(error);
      postError(error);
      setErrorFile(&block);
    }
    if (code == opBof || code == opEof) result = 1;
  }
  return result;
}
}  // namespace

std::intptr_t runDriverEntry(const Driver& driver, int32_t code, FileControlBlock* block, const std::intptr_t* args) {
  if (operationRow(code).has(kBeforeEverything)) return 0;
  if (block == nullptr) return 0;
  try {
    return runOperation(driver, code, *block, args);
  } catch (const std::bad_alloc&) {
    // Out of memory in the entry's own steps around the handler (texts, positions, the
    // state's bookkeeping): the operation fails with 8, and a C caller is not ended.
    postError(repeatMemoryShortage());
    setErrorFile(block);
    return code == opBof || code == opEof ? 1 : 0;
  }
}

}  // namespace kestrand

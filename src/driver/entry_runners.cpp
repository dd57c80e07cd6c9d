/*
 * Wraps the handlers of some operations with the entry's own steps. dispatchOperation looks up the
 * handler and the operation row's runner. The runner checks arguments or attributes, sets the
 * context fields that later steps read, and calls the handler through run. run answers 80 without
 * calling prepare when there is no handler, so an unsupported operation leaves the context as it
 * was. Some runners act after success instead (open mode, registry status), and the two LOCKfile
 * runners call the handler repeatedly until it gives a final answer.
 */
#include "driver/entry_runners.h"

#include <charconv>
#include <chrono>
#include <string>
#include <thread>

#include "driver/context_lifecycle.h"
#include "driver/deferred_build.h"
#include "driver/driver.h"
#include "driver/driver_identity.h"
#include "filelayer/error_codes.h"
#include "filelayer/file_registry.h"
#include "filelayer/mode_word.h"
#include "platform/clock.h"

namespace kestrand {

namespace {
// LOCKfile waits as the waiting locks of the disk file do: a few attempts at once,
// then a short pause (the driver's service) before each further one, so that a
// program waiting for another one's lock does not spin a processor.
constexpr int kImmediateLockAttempts = 3;

// The handler after `prepare`; without a handler 80, and nothing prepared.
template <typename Prepare>
ErrorCode run(OperationCall& call, Handler handler, Prepare prepare) {
  if (handler == nullptr) return err::kUnsupportedFunction;
  // prepare runs before the handler, so the handler already sees the new order key or pointer; a
  // failing handler does not undo it.
  prepare(*call.context);
  return handler(call);
}

ErrorCode run(OperationCall& call, Handler handler) {
  return run(call, handler, [](DriverContext&) {});
}

bool isProperty(const std::string& text, int32_t number) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars skips no spaces and stop must reach the end, so "29510" matches but " 29510" and
  // "29510x" do not.
  auto [stop, failure] = std::from_chars(text.data(), end, value);
  return failure == std::errc() && stop == end && value == number;
}
}  // namespace

ErrorCode runBuild(OperationCall& call, Handler handler) {
  if ((call.code == opBuildDyn || call.code == opBuildDynFilter) && call.text1.empty()) {
    return err::kInvalidIndexString;
  }
  // With the deferral flag set, the BUILD is kept for BUILDevent and no handler runs now.
  if (call.context->optionFlags & kFlagBuildDeferred) return deferBuild(call);
  return run(call, handler);
}

ErrorCode runClose(OperationCall& call, Handler handler) {
  ErrorCode error = run(call, handler);
  if (error == 0) registerFile(*call.block, 0);
  return error;
}

ErrorCode runCopyOrRename(OperationCall& call, Handler handler) {
  // An empty target name succeeds at once without calling the handler.
  return call.text1.empty() ? 0 : run(call, handler);
}

ErrorCode runCreate(OperationCall& call, Handler handler) {
  // Checked before the handler, so a block without the create attribute never reaches it.
  if ((call.context->attributes & kContextCreate) == 0) return err::kNoCreateAttribute;
  return run(call, handler);
}

ErrorCode runHoldFile(OperationCall& call, Handler handler) {
  return run(call, handler, [](DriverContext& ctx) { ctx.holdSeconds = -1; });
}

ErrorCode runHoldFileSec(OperationCall& call, Handler handler) {
  return run(call, handler, [&](DriverContext& ctx) { ctx.holdSeconds = call.signedWord(0); });
}

ErrorCode runLockFile(OperationCall& call, Handler handler) {
  if (handler == nullptr) return err::kUnsupportedFunction;
  // Trace: the first three calls run back to back (attempt goes 1, 2, 3), then a pause precedes
  // the fourth and each later call. The loop has no limit: it ends only on an answer other than 32
  // or a final answer.
  for (int attempt = 1;;) {
    ErrorCode error = handler(call);
    if (error != err::kFileIsAlreadyLocked || call.finalAnswer) return error;
    if (attempt < kImmediateLockAttempts) {
      ++attempt;
    } else {
      call.driver->services.pauseBetweenLockAttempts();
    }
  }
}

// Tries once a second until the clock has passed start + seconds.
ErrorCode runLockFileSec(OperationCall& call, Handler handler) {
  if (handler == nullptr) return err::kUnsupportedFunction;
  // Ticks are hundredths of a second: 5 seconds from tick 1000 give a deadline of 1500. With a
  // negative argument the deadline is already past, so exactly one attempt runs.
  const int64_t deadline = int64_t{platform::ticksSinceStart()} + int64_t{call.signedWord(0)} * 100;
  for (;;) {
    ErrorCode error = handler(call);
    // The deadline is checked after the attempt, so at least one attempt always runs.
    if (error == 0 || call.finalAnswer || int64_t{platform::ticksSinceStart()} > deadline) return error;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

ErrorCode runOpenOrShare(OperationCall& call, Handler handler) {
  if (call.context->name.empty()) return err::kInvalidFilename;
  ErrorCode error = run(call, handler);
  if (error == 0) {
    DriverContext& ctx = *call.context;
    uint32_t modeWord = call.word(0);
    ctx.openMode = modeWord;
    // Both flags are cleared first, so a reopen in a read-only mode drops what an earlier open
    // granted.
    ctx.optionFlags &= ~(kFlagWritable | kFlagExclusive);
    if (modeWord & mode::kAccessMask) ctx.optionFlags |= kFlagWritable;
    if (modeWord & (mode::kDenyAll | mode::kDenyWrite)) ctx.optionFlags |= kFlagExclusive;
    registerFile(*call.block, modeWord);
  }
  return error;
}

ErrorCode runSetFile(OperationCall& call, Handler handler) {
  return run(call, handler, [](DriverContext& ctx) { ctx.orderKey = nullptr; });
}

ErrorCode runSetFileKey(OperationCall& call, Handler handler) {
  return run(call, handler, [&](DriverContext& ctx) {
    ctx.orderKey = nullptr;
    ctx.setKey = call.key->declaration;
  });
}

ErrorCode runSetFilePtr(OperationCall& call, Handler handler) {
  return run(call, handler, [&](DriverContext& ctx) {
    ctx.orderKey = nullptr;
    ctx.setPointer = call.word(0);
  });
}

ErrorCode runSetKey(OperationCall& call, Handler handler) {
  return run(call, handler, [&](DriverContext& ctx) { ctx.orderKey = call.key; });
}

ErrorCode runSetKeyPtr(OperationCall& call, Handler handler) {
  return run(call, handler, [&](DriverContext& ctx) {
    ctx.orderKey = call.key;
    ctx.setPointer = call.word(1);
  });
}

ErrorCode runResetFile(OperationCall& call, Handler handler) {
  return run(call, handler, [&](DriverContext& ctx) {
    ctx.orderKey = nullptr;
    ctx.lastResetPosition = call.text1;
  });
}

ErrorCode runResetKey(OperationCall& call, Handler handler) {
  return run(call, handler, [&](DriverContext& ctx) {
    ctx.orderKey = call.key;
    ctx.lastResetPosition = call.text1;
  });
}

ErrorCode runBytes(OperationCall& call, Handler handler) {
  if (call.context->optionFlags & kFlagCurrentRecord) {
    call.result = call.context->recordLength;
    return 0;
  }
  return run(call, handler);
}

ErrorCode runSend(OperationCall& call, Handler handler) {
  // REGISTER answers the address of the driver's name, both as a number and as text, without
  // calling the handler.
  if (call.text1 == "REGISTER") {
    call.result = reinterpret_cast<std::intptr_t>(kDriverName);
    call.textResult = std::to_string(call.result);
    // A closed context is destroyed here. call.context becomes null so that the entry treats the
    // operation as having left no context.
    if ((call.context->optionFlags & kFlagOpen) == 0) {
      destroyContext(*call.block);
      call.context = nullptr;
    }
    return 0;
  }
  if (call.text1.empty()) return 0;
  return run(call, handler);
}

ErrorCode runSetProperty(OperationCall& call, Handler handler) {
  // 29510: registration with an outside access layer, which this driver does not have.
  if (isProperty(call.text2, 29510)) return call.text1.empty() ? 0 : err::kUnsupportedFunction;
  return run(call, handler);
}

ErrorCode dispatchOperation(OperationCall& call) {
  const Handler handler = call.driver->operations.handler(call.code);
  // Without a runner, run still answers 80 when there is no handler.
  if (Runner runner = operationRow(call.code).runner) return runner(call, handler);
  return run(call, handler);
}

}  // namespace kestrand

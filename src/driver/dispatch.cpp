/*
 * Routes each operation call to the handler found by handlerFor, adding work for some codes. OPEN
 * and SHARE record the mode and register the file, CLOSE registers it again with mode 0, BUILDs
 * may be deferred, and LOCKs are retried. Several SET and RESET operations update context fields
 * before the handler runs. When no handler exists, the answer is kUnsupported and the preparation
 * is skipped, so the context stays unchanged. LOCKfile's pause goes through a function pointer
 * that ScopedLockPause swaps and restores.
 */
#include "driver/dispatch.h"

#include <chrono>
#include <charconv>
#include <string>
#include <thread>

#include "driver/context_lifecycle.h"
#include "driver/deferred_build.h"
#include "driver/dispatch_table.h"
#include "driver/dispatch_test_seam.h"
#include "driver/driver_identity.h"
#include "filelayer/file_registry.h"
#include "filelayer/mode_word.h"
#include "filelayer/operation_code.h"
#include "platform/clock.h"

namespace kestrand {

namespace {
constexpr ErrorCode kAlreadyLocked = 32;  // File Is Already Locked

// LOCKfile waits as the waiting locks of the disk file do: a few attempts at once,
// then a short pause before each further one, so that a program waiting for another
// one's lock does not spin a processor.
constexpr int kImmediateLockAttempts = 3;

void pauseBeforeNextAttempt() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

void (*gLockPause)() = pauseBeforeNextAttempt;  // replaced only by tests

// Runs the slot's handler after `prepare`; a slot without a handler answers 80 and
// prepares nothing.
template <typename Prepare>
ErrorCode run(OperationCall& call, Prepare prepare) {
  Handler handler = handlerFor(call.code);
  if (handler == nullptr) return kUnsupported;
  // The preparation runs once a handler exists, before the handler is called, so its changes stay
  // even when the handler fails.
  prepare(*call.context);
  return handler(call);
}

ErrorCode run(OperationCall& call) {
  return run(call, [](DriverContext&) {});
}

ErrorCode openOrShare(OperationCall& call) {
  // An empty name is refused before the handler runs.
  if (call.context->name.empty()) return 45;  // Invalid Filename
  ErrorCode error = run(call);
  if (error == 0) {
    DriverContext& ctx = *call.context;
    uint32_t modeWord = call.word(0);
    ctx.openMode = modeWord;
    // Both bits are cleared first, so reopening with a weaker mode drops them. Any access bit
    // marks the file writable, and deny-all or deny-write marks it exclusive.
    ctx.optionFlags &= ~(kFlagWritable | kFlagExclusive);
    if (modeWord & mode::kAccessMask) ctx.optionFlags |= kFlagWritable;
    if (modeWord & (mode::kDenyAll | mode::kDenyWrite)) ctx.optionFlags |= kFlagExclusive;
    registerFile(*call.block, modeWord);
  }
  return error;
}

ErrorCode lockRepeated(OperationCall& call) {
  Handler handler = handlerFor(call.code);
  if (handler == nullptr) return kUnsupported;
  // Only error 32 causes a retry, and there is no limit. Attempts 1 to 3 run back to back; before
  // each later attempt the function pauses once.
  for (int attempt = 1;;) {
    ErrorCode error = handler(call);
    if (error != kAlreadyLocked) return error;
    if (attempt < kImmediateLockAttempts) {
      ++attempt;
    } else {
      gLockPause();
    }
  }
}

// Tries once a second until the clock has passed start + seconds.
ErrorCode lockWithTimeLimit(OperationCall& call) {
  Handler handler = handlerFor(call.code);
  if (handler == nullptr) return kUnsupported;
  // Ticks are in hundredths of a second: 5 seconds asked at tick 1000 gives a deadline of 1500. A
  // negative count puts the deadline in the past, so only one attempt runs. The 64-bit sum keeps
  // the addition from overflowing.
  const int64_t deadline = int64_t{platform::ticksSinceStart()} + int64_t{call.signedWord(0)} * 100;
  for (;;) {
    ErrorCode error = handler(call);
    // Once the deadline has passed, the last error is returned, even if it is not 0.
    if (error == 0 || int64_t{platform::ticksSinceStart()} > deadline) return error;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

ErrorCode build(OperationCall& call) {
  // An empty index string for the dynamic builds is answered with 76 before any deferral.
  if ((call.code == opBuildDyn || call.code == opBuildDynFilter) && call.text1.empty()) {
    return 76;  // Invalid Index String
  }
  // With the deferred-build bit set, the BUILD is remembered and the call ends with 0 without
  // running the handler.
  if (call.context->optionFlags & kFlagBuildDeferred) return deferBuild(call);
  return run(call);
}

ErrorCode send(OperationCall& call) {
  if (call.text1 == "REGISTER") {
    // The result is the address of kDriverName, and textResult holds that number in decimal. When
    // the file is not open, the context is destroyed and call.context is null on return.
    call.result = reinterpret_cast<std::intptr_t>(kDriverName);
    call.textResult = std::to_string(call.result);
    if ((call.context->optionFlags & kFlagOpen) == 0) {
      destroyContext(*call.block);
      call.context = nullptr;
    }
    return 0;
  }
  if (call.text1.empty()) return 0;
  return run(call);
}

bool isProperty(const std::string& text, int32_t number) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars must consume the whole text, so " 29510" and "29510x" do not match.
  auto [stop, failure] = std::from_chars(text.data(), end, value);
  return failure == std::errc() && stop == end && value == number;
}

ErrorCode setProperty(OperationCall& call) {
  // 29510: registration with an outside access layer, which this driver does not have.
  if (isProperty(call.text2, 29510)) return call.text1.empty() ? 0 : kUnsupported;
  return run(call);
}

ErrorCode bytes(OperationCall& call) {
  // With the current-record flag, the record length is answered without calling the handler.
  if (call.context->optionFlags & kFlagCurrentRecord) {
    call.result = call.context->recordLength;
    return 0;
  }
  return run(call);
}

ErrorCode close(OperationCall& call) {
  ErrorCode error = run(call);
  // A successful close registers the block again with mode 0.
  if (error == 0) registerFile(*call.block, 0);
  return error;
}
}  // namespace

ErrorCode dispatchOperation(OperationCall& call) {
  switch (call.code) {
    case opBuildFile:
    case opBuildDyn:
    case opBuildKey:
    case opPack:
    case opBuildDynFilter:
      return build(call);
    case opClose:
      return close(call);
    case opCopy:
    case opRename:
      return call.text1.empty() ? 0 : run(call);
    case opCreate:
      if ((call.context->attributes & kContextCreate) == 0) return 54;  // No Create Attribute
      return run(call);
    case opHoldFile:
      // -1 is what plain HOLD stores, while HOLD with seconds stores the given count.
      return run(call, [](DriverContext& ctx) { ctx.holdSeconds = -1; });
    case opHoldFileSec:
      return run(call, [&](DriverContext& ctx) { ctx.holdSeconds = call.signedWord(0); });
    case opLockFile:
      return lockRepeated(call);
    case opLockFileSec:
      return lockWithTimeLimit(call);
    case opOpen:
    case opShare:
      return openOrShare(call);
    case opSetFile:
      return run(call, [](DriverContext& ctx) { ctx.orderKey = nullptr; });
    case opSetFileKey:
      return run(call, [&](DriverContext& ctx) {
        ctx.orderKey = nullptr;
        // setKey keeps the key's declaration, while orderKey elsewhere keeps the descriptor.
        ctx.setKey = call.key->declaration;
      });
    case opSetFilePtr:
      return run(call, [&](DriverContext& ctx) {
        ctx.orderKey = nullptr;
        ctx.setPointer = call.word(0);
      });
    case opSetKey:
    case opSetKeyKey:
      return run(call, [&](DriverContext& ctx) { ctx.orderKey = call.key; });
    case opSetKeyPtr:
    case opSetKeyKeyPtr:
      return run(call, [&](DriverContext& ctx) {
        ctx.orderKey = call.key;
        ctx.setPointer = call.word(1);
      });
    case opResetFile:
      return run(call, [&](DriverContext& ctx) {
        ctx.orderKey = nullptr;
        ctx.lastResetPosition = call.text1;
      });
    case opResetKey:
      return run(call, [&](DriverContext& ctx) {
        ctx.orderKey = call.key;
        ctx.lastResetPosition = call.text1;
      });
    case opBytes:
      return bytes(call);
    case opSend:
      return send(call);
    case opSetProperty:
      return setProperty(call);
    default:
      return run(call);
  }
}

namespace testing_seam {

// The current pause is saved and the given one installed; the destructor puts the saved one back.
ScopedLockPause::ScopedLockPause(void (*pause)()) : previous_(gLockPause) { gLockPause = pause; }
ScopedLockPause::~ScopedLockPause() { gLockPause = previous_; }

}  // namespace testing_seam

}  // namespace kestrand

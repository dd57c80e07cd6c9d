// The entry's own work around the handlers, driven through fake handlers.
#include "driver/entry_runners.h"

#include <gtest/gtest.h>

#include <string>

#include "support/declared_file.h"
#include "support/test_driver.h"
#include "filelayer/error_state.h"
#include "filelayer/file_registry.h"
#include "filelayer/mode_word.h"
#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"

namespace kestrand {
namespace {

using testing_support::ScopedHandler;
using testing_support::DeclaredFile;
using testing_support::DriverTest;

int gCalls = 0;
ErrorCode gAnswers[4] = {};

// Answers gAnswers in turn, the last one from then on.
ErrorCode scripted(OperationCall&) {
  // Calls past the fourth keep getting the fourth answer, so script(32, 0) answers 32 once and 0
  // from then on.
  ErrorCode answer = gAnswers[gCalls < 4 ? gCalls : 3];
  ++gCalls;
  return answer;
}

class DispatchTest : public DriverTest {
 protected:
  // Resets the call count, so gCalls counts only the calls made after this point.
  void script(ErrorCode a, ErrorCode b = 0, ErrorCode c = 0, ErrorCode d = 0) {
    gCalls = 0;
    gAnswers[0] = a;
    gAnswers[1] = b;
    gAnswers[2] = c;
    gAnswers[3] = d;
  }
};

TEST_F(DispatchTest, OpenAndShareKeepTheModeAndRegisterIt) {
  DeclaredFile file;
  ScopedHandler open(opOpen, scripted);
  ScopedHandler share(opShare, scripted);
  script(0);
  file.call(opOpen, {mode::kReadWrite | mode::kDenyWrite});
  // The context is created by this first call and stays the same object through the calls below,
  // so the reference remains usable.
  DriverContext& ctx = *file.context();
  EXPECT_EQ(ctx.openMode, mode::kReadWrite | mode::kDenyWrite);
  // Read-write with deny-write gives the open, writable and exclusive flags. The read-only,
  // deny-none share below gives only kFlagOpen.
  EXPECT_EQ(ctx.optionFlags, kFlagOpen | kFlagWritable | kFlagExclusive);
  EXPECT_EQ(findRegisteredFile(file.block)->status, mode::kReadWrite | mode::kDenyWrite);

  ctx.optionFlags = 0;
  file.call(opShare, {mode::kReadOnly | mode::kDenyNone});
  EXPECT_EQ(ctx.optionFlags, kFlagOpen);
  EXPECT_EQ(findRegisteredFile(file.block)->status, mode::kReadOnly | mode::kDenyNone);

  ScopedHandler close(opClose, scripted);
  file.call(opClose);
  EXPECT_EQ(ctx.optionFlags, 0u);
  EXPECT_EQ(findRegisteredFile(file.block)->status, 0u);

  script(2);  // a failed open changes neither the mode nor the registry
  file.call(opOpen, {mode::kReadWrite | mode::kDenyAll});
  // The mode from the successful share remains, and the registry still shows the closed file.
  EXPECT_EQ(ctx.openMode, mode::kReadOnly | mode::kDenyNone);
  EXPECT_EQ(findRegisteredFile(file.block)->status, 0u);
}

TEST_F(DispatchTest, RefusalsOfTheEntryComeBeforeTheHandler) {
  DeclaredFile file;
  ScopedHandler open(opOpen, scripted);
  ScopedHandler create(opCreate, scripted);
  ScopedHandler copy(opCopy, scripted);
  ScopedHandler buildDyn(opBuildDyn, scripted);
  script(0);
  // opName creates the context and pushes the name. The pop removes that text so it cannot be
  // taken by a later operation.
  file.call(opName);
  popText();
  file.context()->name.clear();
  file.block.name = {};  // nothing to refresh the name from
  file.call(opOpen, {mode::kReadWrite});
  EXPECT_EQ(errorCode(), 45);
  file.call(opCreate);
  EXPECT_EQ(errorCode(), 54);
  pushText("");
  // A copy with an empty new name does nothing and does not reach the handler.
  EXPECT_EQ(file.call(opCopy), 0);  // an empty new name does nothing
  file.context()->optionFlags = kFlagOpen;
  // Marking the dynamic index as built makes a second build of it refused with 76.
  file.dynamicIndex.driverKey->built = true;
  pushText("");
  file.callWithKey(opBuildDyn, file.dynamicIndex);
  EXPECT_EQ(errorCode(), 76);
  // None of the refusals above reached a handler.
  EXPECT_EQ(gCalls, 0);
}

TEST_F(DispatchTest, LockRetriesWhileTheFileIsLockedElsewhere) {
  DeclaredFile file;
  DriverContext& ctx = file.contextWithFlags(kFlagOpen);
  ScopedHandler lock(opLockFile, scripted);
  // 32 means locked elsewhere and is retried: three refusals and a success make four calls. Any
  // other error, like 5 below, ends the lock at the first call.
  script(32, 32, 32, 0);
  file.call(opLockFile);
  EXPECT_EQ(gCalls, 4);
  EXPECT_EQ(ctx.optionFlags, kFlagOpen | kFlagLocked | kFlagExclusive);
  ctx.optionFlags = kFlagOpen;
  script(5, 0);
  file.call(opLockFile);
  EXPECT_EQ(gCalls, 1);
  EXPECT_EQ(errorCode(), 5);
}

std::string gLockSteps;  // 'L' an attempt, 'p' a pause

TEST_F(DispatchTest, LockPausesBetweenAttemptsOnceTheFirstFewFailed) {
  DeclaredFile file;
  file.contextWithFlags(kFlagOpen);
  gLockSteps.clear();
  gCalls = 0;
  ScopedHandler lock(opLockFile, [](OperationCall&) -> ErrorCode {
    gLockSteps += 'L';
    return ++gCalls <= 5 ? 32 : 0;  // locked elsewhere for five attempts
  });
  // Replaces the wait between attempts with a marker, so the test records the order without
  // waiting.
  testing_support::ScopedLockPause pause([] { gLockSteps += 'p'; });
  file.call(opLockFile);
  // Five refusals, then a success, make six attempts. The first three follow each other directly,
  // and a pause comes before each of the last three.
  EXPECT_EQ(gLockSteps, "LLLpLpLpL");
  EXPECT_EQ(errorCode(), 0);
}

TEST_F(DispatchTest, TimedLockTriesAgainUntilItSucceedsOrTimeRunsOut) {
  DeclaredFile file;
  file.contextWithFlags(kFlagOpen);
  ScopedHandler lock(opLockFileSec, scripted);
  script(32, 0);
  // The timed lock tries again after a 32 within its 30 seconds, so one refusal and a success make
  // two calls.
  file.call(opLockFileSec, {30});
  EXPECT_EQ(gCalls, 2);
  EXPECT_EQ(errorCode(), 0);
}

TEST_F(DispatchTest, SequenceOperationsKeepTheirKeyPointerAndPosition) {
  DeclaredFile file;
  DriverContext& ctx = file.contextWithFlags(kFlagOpen);
  ScopedHandler setKeyPtr(opSetKeyPtr, scripted);
  ScopedHandler setFileKey(opSetFileKey, scripted);
  ScopedHandler resetKey(opResetKey, scripted);
  ScopedHandler setFile(opSetFile, scripted);
  script(0);
  file.callWithKey(opSetKeyPtr, file.key, 42);
  EXPECT_EQ(ctx.orderKey, file.key.driverKey);
  EXPECT_EQ(ctx.setPointer, 42u);
  // Setting the file key drops the order key and keeps the key declaration instead.
  file.callWithKey(opSetFileKey, file.key);
  EXPECT_EQ(ctx.orderKey, nullptr);
  EXPECT_EQ(ctx.setKey, &file.key);
  pushText("POS1");
  // The position pushed before the reset is taken from the text stack and kept as
  // lastResetPosition.
  file.callWithKey(opResetKey, file.key);
  EXPECT_EQ(ctx.orderKey, file.key.driverKey);
  EXPECT_EQ(ctx.lastResetPosition, "POS1");
  EXPECT_EQ(ctx.lastSequenceOperation, opResetKey);
  ctx.setPointer = 7;
  {
    // A null handler stands for an operation without one, which answers 80 and leaves the sequence
    // state as it was.
    ScopedHandler missing(opSetFile, nullptr);
    file.call(opSetFile);  // no handler yet: 80, and nothing changed
    EXPECT_EQ(errorCode(), 80);
    EXPECT_EQ(ctx.orderKey, file.key.driverKey);
  }
}

TEST_F(DispatchTest, HoldKeepsItsSecondsAndBytesAnswersTheRecordLength) {
  DeclaredFile file;
  DriverContext& ctx = file.contextWithFlags(kFlagOpen);
  ScopedHandler hold(opHoldFile, scripted);
  ScopedHandler holdSec(opHoldFileSec, scripted);
  ScopedHandler bytes(opBytes, [](OperationCall& call) -> ErrorCode {
    call.result = 4096;
    return 0;
  });
  script(0);
  file.call(opHoldFileSec, {5});
  EXPECT_EQ(ctx.holdSeconds, 5);
  file.call(opHoldFile);
  // A hold without seconds is kept as -1.
  EXPECT_EQ(ctx.holdSeconds, -1);
  EXPECT_EQ(file.call(opBytes), 4096);  // no current record: the handler's file size
  ctx.optionFlags |= kFlagCurrentRecord;
  // With a current record, the entry answers the record length of 14 itself instead of the
  // handler's 4096.
  EXPECT_EQ(file.call(opBytes), 14);
}

TEST_F(DispatchTest, SendAndSetPropertyKeepTheirOwnRequests) {
  DeclaredFile file;
  file.contextWithFlags(kFlagOpen);
  ScopedHandler send(opSend, [](OperationCall& call) -> ErrorCode {
    call.textResult = "OFF";
    return 0;
  });
  ScopedHandler setProperty(opSetProperty, scripted);
  script(0);
  pushText("");
  // An empty request answers empty text, while FULLBUILD gets the handler's text.
  file.call(opSend);
  EXPECT_EQ(popText(), "");
  pushText("FULLBUILD");
  file.call(opSend);
  EXPECT_EQ(popText(), "OFF");

  // The property code is pushed first and the value on top. Property 29510 is answered by the
  // entry: a non-empty value is refused with 80, and an empty one is accepted without calling the
  // handler.
  pushText("29510");
  pushText("x");
  file.call(opSetProperty, {0});
  EXPECT_EQ(errorCode(), 80);
  clearError();
  pushText("29510");
  pushText("");
  file.call(opSetProperty, {0});
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(gCalls, 0);
  // Property 29446 is passed on to the handler, which is the one call counted.
  pushText("29446");
  pushText("50");
  file.call(opSetProperty, {0});
  EXPECT_EQ(gCalls, 1);
}

}  // namespace
}  // namespace kestrand

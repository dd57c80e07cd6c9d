/*
 * Checks the deferred-build path: with kFlagBuildDeferred, a build, dynamic-filter build or pack
 * is queued as a message and runs only when the message loop is pumped. fakeBuild stands in for
 * those three handlers for every test and records what each run saw, including whether
 * kFlagBuildRunning was set. The tests cover the request being spent once it is used, the texts
 * kept for a filtered build, other operations waiting during a build, an unwinding that ends the
 * build, and a context rebuilt during the build.
 */
#include "driver/deferred_build.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/declared_file.h"
#include "support/test_driver.h"
#include "filelayer/call_driver.h"
#include "filelayer/error_state.h"
#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "runtime/message_queue.h"
#include "store/corruption.h"

namespace kestrand {
namespace {

using testing_support::ScopedHandler;
using testing_support::DeclaredFile;
using testing_support::DriverTest;

struct BuildSeen {
  int32_t code;
  const KeyDescriptor* key;
  std::string components;
  std::string filter;
  bool running;
};
std::vector<BuildSeen> gBuilds;
ErrorCode gBuildResult = 0;

// text1 carries the key components and text2 the filter, as the filtered-build test shows.
ErrorCode fakeBuild(OperationCall& call) {
  gBuilds.push_back({call.code, call.key, call.text1, call.text2,
                     (call.context->optionFlags & kFlagBuildRunning) != 0});
  return gBuildResult;
}

class DeferredBuildTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    gBuilds.clear();
    gBuildResult = 0;
  }
  // The build-done handler is reset before the base TearDown, so a handler installed by one test
  // never sees messages left for the next.
  void TearDown() override {
    runtime::setMessageHandler(runtime::kEventBuildDone, {});
    DriverTest::TearDown();
  }
  // Members, so these three handlers are installed for the whole life of each test.
  ScopedHandler buildKey_{opBuildKey, fakeBuild};
  ScopedHandler buildFilter_{opBuildDynFilter, fakeBuild};
  ScopedHandler pack_{opPack, fakeBuild};
};

TEST_F(DeferredBuildTest, ARequestedBuildWaitsForTheMessageLoop) {
  DeclaredFile file;
  DriverContext& ctx = file.contextWithFlags(kFlagBuildDeferred);
  EXPECT_EQ(file.callWithKey(opBuildKey, file.key), 0);
  EXPECT_TRUE(gBuilds.empty());
  // The request clears the deferred flag and leaves one message queued, so only this call is
  // deferred.
  EXPECT_EQ(ctx.optionFlags & kFlagBuildDeferred, 0u);
  EXPECT_EQ(runtime::pendingMessages(), 1u);

  file.callWithKey(opBuildKey, file.key);  // the request is spent: this one runs at once
  ASSERT_EQ(gBuilds.size(), 1u);
  EXPECT_FALSE(gBuilds[0].running);

  runtime::pumpMessages();
  ASSERT_EQ(gBuilds.size(), 2u);
  EXPECT_EQ(gBuilds[1].code, opBuildKey);
  EXPECT_EQ(gBuilds[1].key, file.key.driverKey);
  EXPECT_TRUE(gBuilds[1].running);
  EXPECT_EQ(ctx.optionFlags & kFlagBuildRunning, 0u);
  EXPECT_EQ(errorCode(), 0);
}

TEST_F(DeferredBuildTest, AFilteredBuildKeepsItsComponentsAndFilter) {
  DeclaredFile file;
  file.contextWithFlags(kFlagOpen | kFlagWritable | kFlagExclusive | kFlagBuildDeferred);
  // The filter is pushed before the components, so the components are on top of the text stack
  // when the build request takes them.
  pushText("ID > 5");
  pushText("-NAME,+ID");
  file.callWithKey(opBuildDynFilter, file.dynamicIndex);
  runtime::pumpMessages();
  ASSERT_EQ(gBuilds.size(), 1u);
  EXPECT_EQ(gBuilds[0].key, file.dynamicIndex.driverKey);
  EXPECT_EQ(gBuilds[0].components, "-NAME,+ID");
  EXPECT_EQ(gBuilds[0].filter, "ID > 5");
  // The kept texts are emptied once the deferred build has used them.
  EXPECT_TRUE(file.context()->deferredText1.empty());
  EXPECT_TRUE(file.context()->deferredText2.empty());
}

ErrorCode gErrorDuringBuild = 0;

TEST_F(DeferredBuildTest, WhileItRunsOtherOperationsOnTheFileWait) {
  DeclaredFile file;
  file.contextWithFlags(kFlagOpen | kFlagWritable | kFlagExclusive | kFlagBuildDeferred);
  ScopedHandler pack(opPack, [](OperationCall& call) -> ErrorCode {
    // Another operation on the same file, called from inside the running build, must be refused
    // rather than run.
    callDriver(opRecordsFile, *call.block);
    gErrorDuringBuild = errorCode();
    return 0;
  });
  file.call(opPack);
  runtime::pumpMessages();
  EXPECT_EQ(gErrorDuringBuild, 92);  // BUILD In Progress
}

TEST_F(DeferredBuildTest, BuildEventAnswersMinusOneWhenTheBuildDid) {
  DeclaredFile file;
  DriverContext& ctx = file.contextWithFlags(0);
  // The deferred operation is set directly, so opBuildEvent runs it without a queued message.
  ctx.deferredOperation = opPack;
  gBuildResult = -1;
  EXPECT_EQ(file.call(opBuildEvent), -1);
  EXPECT_EQ(errorCode(), 0);
  ctx.deferredOperation = 0;  // nothing remembered: nothing runs
  gBuildResult = 0;
  EXPECT_EQ(file.call(opBuildEvent), 0);
  EXPECT_EQ(gBuilds.size(), 1u);
}

int gBuildDoneEvents = 0;

TEST_F(DeferredBuildTest, AnUnwindingDuringTheBuildEndsItWith90) {
  DeclaredFile file;
  file.contextWithFlags(kFlagBuildDeferred);
  gBuildDoneEvents = 0;
  runtime::setMessageHandler(runtime::kEventBuildDone, [](const runtime::WindowMessage&) -> std::intptr_t {
    ++gBuildDoneEvents;
    return 0;
  });
  // The handler does not return: reportCorruption unwinds out of the build, which must still send
  // one build-done event and end with 90.
  ScopedHandler pack(opPack, [](OperationCall&) -> ErrorCode { reportCorruption(1364); });
  file.call(opPack);
  runtime::pumpMessages();
  EXPECT_EQ(gBuildDoneEvents, 1);
  EXPECT_EQ(errorCode(), 90);
  EXPECT_EQ(file.context()->failureCode, 1364);
}

TEST_F(DeferredBuildTest, ABuildThatLeavesTheBlockWithoutAContextGetsANewOne) {
  DeclaredFile file;
  file.contextWithFlags(kFlagBuildDeferred);
  ScopedHandler pack(opPack, [](OperationCall& call) -> ErrorCode {
    // Marks the context for destruction and clears the running flag, so the opName below may
    // destroy and rebuild it while the build is still inside its handler.
    call.block->context->destroyPending = 1;
    call.block->context->optionFlags &= ~kFlagBuildRunning;
    callDriver(opName, *call.block);  // destroys and rebuilds the context
    // opName leaves the file name on the text stack, and it is popped so the stack stays empty.
    popText();
    return 0;
  });
  // A handler that only returns 0 replaces opDestroy while the build rebuilds the context.
  ScopedHandler destroy(opDestroy, [](OperationCall&) -> ErrorCode { return 0; });
  file.call(opPack);
  runtime::pumpMessages();
  ASSERT_NE(file.context(), nullptr);
  EXPECT_EQ(file.context()->optionFlags & kFlagBuildRunning, 0u);
  EXPECT_EQ(errorCode(), 0);
}

}  // namespace
}  // namespace kestrand

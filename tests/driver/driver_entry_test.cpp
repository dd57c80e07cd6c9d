/*
 * Tests the driver's entry point through DeclaredFile, which issues operation codes against a
 * declared file block and exposes the context the entry keeps for it. Each test makes a short run
 * of calls, then checks the posted error state, the text stack, the context's flags and name, and
 * whether the block is in the file registry. ScopedHandler replaces or removes one operation's
 * handler for a scope, so a test can force a result code such as 47 or record DESTROY calls. Order
 * matters: the first call that needs a context creates and registers it, and each later call sees
 * the flags and marks the earlier ones left.
 */
#include "driver/driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/declared_file.h"
#include "support/test_driver.h"
#include "driver/driver_identity.h"
#include "filelayer/error_state.h"
#include "filelayer/file_registry.h"
#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace kestrand {
namespace {

using testing_support::ScopedHandler;
using testing_support::clipped;
using testing_support::DeclaredFile;
using testing_support::DriverTest;

class DriverEntryTest : public DriverTest {};

// Handler that answers 0 on whatever operation it is installed for.
ErrorCode succeed(OperationCall&) { return 0; }
// Answers 47, the result after which the entry marks the context for destruction, as the tests
// below show.
ErrorCode refuseDeclaration(OperationCall&) { return 47; }

// Counts runs of the installed invariant check; the test that uses it resets it to 0 first.
int gInvariantChecks = 0;
void countInvariantCheck(const DriverContext&) { ++gInvariantChecks; }

// The driver's invariant check (set in the sanitizer build) runs after every operation
// that leaves a context, nested ones included.
TEST_F(DriverEntryTest, TheInvariantsAreCheckedAfterEveryOperationOnAContext) {
  testing_support::ScopedInvariantCheck counting(countInvariantCheck);
  gInvariantChecks = 0;
  DeclaredFile file;
  file.call(opClose);  // no context: nothing to check
  EXPECT_EQ(gInvariantChecks, 0);
  // STREAM creates the context and is checked once, NAME is checked a second time, so the count
  // reaches 2.
  file.call(opStream);
  file.call(opName);
  EXPECT_EQ(gInvariantChecks, 2);
}

TEST_F(DriverEntryTest, QueryViewAnswersWithoutAContext) {
  DeclaredFile file;
  // QUERY_VIEW answers 0 and leaves neither a context nor a registration behind.
  EXPECT_EQ(file.call(opQueryView), 0);
  EXPECT_EQ(file.context(), nullptr);
  EXPECT_EQ(findRegisteredFile(file.block), nullptr);
}

TEST_F(DriverEntryTest, CloseWithoutAContextAnswersZeroAndCreatesNone) {
  DeclaredFile file;
  // Error 2 is posted first so the test can see that CLOSE without a context neither clears nor
  // replaces it.
  postError(2);
  EXPECT_EQ(file.call(opClose), 0);
  EXPECT_EQ(file.context(), nullptr);
  EXPECT_EQ(errorCode(), 2);  // nothing was posted or cleared
  // NEXT creates a context even on a closed file, so the CLOSE after it finds one and posts 37.
  file.call(opNext);
  ASSERT_NE(file.context(), nullptr);
  file.call(opClose);
  EXPECT_EQ(errorCode(), 37);  // a context that is not open
}

TEST_F(DriverEntryTest, FirstOperationCreatesAndRegistersTheContext) {
  DeclaredFile file;
  // REMOVE on a closed block creates a context named from the block's name variable and registers
  // it; with no data file present, 2 is posted against this block.
  file.call(opRemove);
  ASSERT_NE(file.context(), nullptr);
  EXPECT_EQ(file.context()->name, "C:\\DATA\\SHOP.KST\\!CUSTOMERS");
  ASSERT_NE(findRegisteredFile(file.block), nullptr);
  EXPECT_EQ(errorCode(), 2);  // no such data file
  EXPECT_EQ(errorFile(), &file.block);
}

TEST_F(DriverEntryTest, BofOnAClosedTablePosts37AndAnswersOne) {
  DeclaredFile file;
  // A refused BOF answers 1 as well as posting 37 and its text.
  EXPECT_EQ(file.call(opBof), 1);
  EXPECT_EQ(errorCode(), 37);
  EXPECT_EQ(clipped(errorText()), "File Not Open");
  EXPECT_EQ(errorFile(), &file.block);
}

TEST_F(DriverEntryTest, UnsupportedCodesAnswer80AfterTheChecks) {
  DeclaredFile file;
  // Before the file is open, the open check comes first, so an unsupported code gets 37 rather
  // than 80.
  file.call(opAddFileLen);
  EXPECT_EQ(errorCode(), 37);
  file.contextWithFlags(kFlagOpen);
  // Each of these codes passes the open check and then gets 80; 150 lies beyond 104, the last
  // code.
  for (int32_t code : {int32_t{opAddFileLen}, int32_t{opBuffer}, int32_t{op35}, int32_t{opNone}, int32_t{opSqlCallback}, 150}) {
    SCOPED_TRACE(code);
    // Clearing before each call keeps a left-over 80 from satisfying the next expectation.
    clearError();
    file.call(code);
    EXPECT_EQ(errorCode(), 80);
  }
}

TEST_F(DriverEntryTest, DoingNothingReportsNothing) {
  DeclaredFile file;
  DriverContext& ctx = file.contextWithFlags(kFlagOpen);
  EXPECT_EQ(file.call(opStream), 0);
  EXPECT_EQ(ctx.optionFlags, kFlagOpen | kFlagStream);
  // A second STREAM does nothing: the posted 2 survives and lastResult reads 0.
  postError(2);
  file.call(opStream);  // STREAM during STREAM
  EXPECT_EQ(errorCode(), 2);
  EXPECT_EQ(ctx.lastResult, 0);
}

TEST_F(DriverEntryTest, TextArgumentsAreTakenAndTextResultsLeftWhateverHappens) {
  DeclaredFile file;
  // 'unrelated' sits under the arguments and must be the only text left at the end.
  pushText("unrelated");
  pushText("position");
  // RESETfile takes its position text even though it is refused, leaving depth 1.
  file.call(opResetFile);  // refused: not open
  EXPECT_EQ(errorCode(), 37);
  EXPECT_EQ(textStackDepth(), 1u);
  // With no GET_PROPERTY handler the call answers 80, yet still takes its argument and leaves one
  // empty text result, so the depth stays at 2.
  ScopedHandler noGetProperty(opGetProperty, nullptr);
  pushText("29440");
  file.call(opGetProperty, {0});  // without a handler: 80, and still one text result
  EXPECT_EQ(errorCode(), 80);
  EXPECT_EQ(textStackDepth(), 2u);
  EXPECT_EQ(popText(), "");
  pushText("value");
  pushText("property");
  // SET_PROPERTY takes both of its texts and leaves no result, so only 'unrelated' remains.
  file.call(opSetProperty, {0});
  EXPECT_EQ(textStackDepth(), 1u);
  EXPECT_EQ(popText(), "unrelated");
}

TEST_F(DriverEntryTest, AnOperationEndingWith47RebuildsTheContextNext) {
  DeclaredFile file;
  // REMOVE forced to answer 47 sets destroyPending on the context.
  ScopedHandler remove(opRemove, refuseDeclaration);
  file.call(opRemove);
  EXPECT_EQ(errorCode(), 47);
  ASSERT_NE(file.context(), nullptr);
  EXPECT_EQ(file.context()->destroyPending, 1);
  // Stale flags and name are planted so the test can tell that the next call built a fresh context
  // instead of reusing this one.
  file.context()->optionFlags = kFlagStream;
  file.context()->name = "stale";
  // The next operation destroys the pending context through DESTROY and builds a new one with
  // cleared flags and the block's name.
  ScopedHandler destroy(opDestroy, succeed);
  file.call(opName);
  ASSERT_NE(file.context(), nullptr);
  EXPECT_EQ(file.context()->optionFlags, 0u);
  EXPECT_EQ(file.context()->name, "C:\\DATA\\SHOP.KST\\!CUSTOMERS");
  EXPECT_EQ(file.context()->destroyPending, 0);
}

TEST_F(DriverEntryTest, CloseAfter47DestroysTheContextAndReportsTheErrorStillPosted) {
  DeclaredFile file;
  ScopedHandler remove(opRemove, refuseDeclaration);
  ScopedHandler destroy(opDestroy, succeed);
  file.call(opRemove);
  // CLOSE on a context pending destruction destroys it and unregisters the block, while the 47
  // from REMOVE stays posted.
  file.call(opClose);
  EXPECT_EQ(file.context(), nullptr);
  EXPECT_EQ(errorCode(), 47);
  EXPECT_EQ(findRegisteredFile(file.block), nullptr);
}

TEST_F(DriverEntryTest, NameAnswersTheVariableWhileClosedAndTheContextNameWhileOpen) {
  DeclaredFile file;
  // While closed, NAME pushes the name variable exactly as it stands.
  file.call(opName);
  EXPECT_EQ(popText(), file.nameVariable);  // fixed length, padding kept
  file.context()->optionFlags = kFlagOpen;
  file.context()->name = "C:\\DATA\\SHOP.KST\\!CUSTOMERS";
  // Changing the variable afterwards shows that an open context answers with its own name.
  file.nameVariable.replace(0, 4, "D:\\X");
  file.call(opName);
  EXPECT_EQ(popText(), "C:\\DATA\\SHOP.KST\\!CUSTOMERS");
}

TEST_F(DriverEntryTest, AClosedContextTakesTheBlockTextsAgainUnlessAPropertySetThem) {
  DeclaredFile file;
  file.call(opRemove);
  // Each call on a closed context reads the name variable again, so REMOVE picks up the changed
  // drive letter.
  file.nameVariable.replace(0, 1, "D");
  file.call(opRemove);
  EXPECT_EQ(file.context()->name, "D:\\DATA\\SHOP.KST\\!CUSTOMERS");
  // kMarkName keeps a name set by property from being replaced when the block texts are read
  // again.
  file.context()->propertyMarks = kMarkName;
  file.context()->name = "SET BY PROPERTY";
  file.call(opRemove);
  EXPECT_EQ(file.context()->name, "SET BY PROPERTY");
  file.context()->propertyMarks = 0;
  file.context()->optionFlags = kFlagOpen;
  file.call(opBytes);  // open: no refresh
  EXPECT_EQ(file.context()->name, "SET BY PROPERTY");
}

TEST_F(DriverEntryTest, SendRegisterIdentifiesTheDriver) {
  DeclaredFile file;
  pushText("REGISTER");
  // SEND with 'REGISTER' answers the address of kDriverName and also pushes that number as text.
  std::intptr_t identity = file.call(opSend);
  EXPECT_EQ(identity, reinterpret_cast<std::intptr_t>(kDriverName));
  EXPECT_EQ(popText(), std::to_string(identity));
  EXPECT_EQ(file.context(), nullptr);  // closed: no context is left
  EXPECT_EQ(findRegisteredFile(file.block), nullptr);
  EXPECT_EQ(errorCode(), 0);

  // On an open context the same SEND answers the same identity, keeps the context and leaves its
  // one text result on the stack.
  file.contextWithFlags(kFlagOpen);
  pushText("REGISTER");
  EXPECT_EQ(file.call(opSend), identity);
  EXPECT_NE(file.context(), nullptr);
  EXPECT_EQ(textStackDepth(), 1u);
}

TEST_F(DriverEntryTest, Internal91AnswersTheEntryItself) {
  DeclaredFile file;
  // Internal code 91 answers the block's driver pointer.
  EXPECT_EQ(file.call(opInternal91), reinterpret_cast<std::intptr_t>(file.block.driver));
}

TEST_F(DriverEntryTest, QueryKeyNumbersTheOrderKeyFromOne) {
  DeclaredFile file;
  DriverContext& ctx = file.contextWithFlags(kFlagOpen);
  // With no order key QUERY_KEY answers 0; with the dynamic index, the block's second key, it
  // answers 2.
  EXPECT_EQ(file.call(opQueryKey), 0);
  ctx.orderKey = file.dynamicIndex.driverKey;
  EXPECT_EQ(file.call(opQueryKey), 2);
}

// RECORDS handlers that report a count in call.result; countFails reports 500 but fails with 33.
ErrorCode countTen(OperationCall& call) {
  call.result = 10;
  return 0;
}
ErrorCode countEleven(OperationCall& call) {
  call.result = 11;
  return 0;
}
ErrorCode countFails(OperationCall& call) {
  call.result = 500;
  return 33;
}

TEST_F(DriverEntryTest, CountRecordsComparesWithTheLimitAndHidesAFailedCount) {
  DeclaredFile file;
  file.contextWithFlags(kFlagOpen);
  {
    ScopedHandler count(opRecordsFile, countTen);
    // COUNT_RECORDS answers 1 only when the count exceeds its argument: 10 against 10 gives 0, 10
    // against 9 gives 1, 11 against 10 gives 1.
    EXPECT_EQ(file.call(opCountRecords, {10}), 0);
    EXPECT_EQ(file.call(opCountRecords, {9}), 1);
  }
  {
    ScopedHandler count(opRecordsFile, countEleven);
    EXPECT_EQ(file.call(opCountRecords, {10}), 1);
  }
  {
    // A failed count is taken as 0 records and its error is not posted: 0 against 10 gives 0, and
    // 0 against -1 gives 1.
    ScopedHandler count(opRecordsFile, countFails);
    EXPECT_EQ(file.call(opCountRecords, {10}), 0);
    EXPECT_EQ(file.call(opCountRecords, {-1}), 1);  // no records are still more than -1
    EXPECT_EQ(errorCode(), 0);
  }
}

TEST_F(DriverEntryTest, DestroyFreesTheContextAndItsRegistration) {
  DeclaredFile file;
  // NAME creates the context; its text result is popped to keep the stack empty.
  file.call(opName);
  popText();
  ScopedHandler close(opDestroy, succeed);
  // DESTROY frees the context, drops the registration and clears the key's driverKey.
  file.call(opDestroy, {0});
  EXPECT_EQ(file.context(), nullptr);
  EXPECT_EQ(findRegisteredFile(file.block), nullptr);
  EXPECT_EQ(file.key.driverKey, nullptr);
}

// logDestroy writes the digit of each file's position here: first 1, second 2, third 3.
DeclaredFile* gDestroyOrder[3];
std::FILE* gDestroyLog = nullptr;

// Appends the digit of the block being destroyed, so the log records the order.
ErrorCode logDestroy(OperationCall& call) {
  for (int i = 0; i < 3; ++i) {
    if (call.block == &gDestroyOrder[i]->block) std::fputc('1' + i, gDestroyLog);
  }
  return 0;
}

TEST_F(DriverEntryTest, ProcessEndDestroysEveryContextNewestFirst) {
  testing_support::TempDir dir;
  std::string logPath = dir.file("order");
  // The child ends through std::exit so the driver's exit-time cleanup runs; the parent then reads
  // the log.
  int status = testing_support::runInChild([&] {
    gDestroyLog = std::fopen(logPath.c_str(), "w");
    // std::exit does not unwind: these stay alive while the exit handlers run.
    DeclaredFile first, second, third;
    gDestroyOrder[0] = &first;
    gDestroyOrder[1] = &second;
    gDestroyOrder[2] = &third;
    ScopedHandler destroy(opDestroy, logDestroy);
    // Contexts are created first, third, second; newest first gives the log "231".
    first.call(opName);
    third.call(opName);
    second.call(opName);
    std::exit(0);
    // Not reached, since std::exit does not return.
    return 1;
  });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(testing_support::fileBytes(logPath), "231");
}

}  // namespace
}  // namespace kestrand

// Consistency failures unwinding out of handlers, nested operations, and the entry's
// own nested calls (resynchronisation, the position kept after reading).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/declared_file.h"
#include "support/test_driver.h"
#include "filelayer/call_driver.h"
#include "filelayer/error_state.h"
#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "runtime/locale_messages.h"
#include "store/corruption.h"
#include "support/child_process.h"

namespace kestrand {
namespace {

using testing_support::ScopedHandler;
using testing_support::clipped;
using testing_support::DeclaredFile;
using testing_support::DriverTest;

// Tests how a consistency failure reported inside a handler unwinds out of the driver operation
// that ran it, and what the file's context keeps afterwards. Each TEST_F installs fake handlers
// with ScopedHandler, drives a DeclaredFile through file.call, and then reads the global error
// state and the DriverContext fields the driver updated. OuterAndInner sets up two files so that
// the outer file's handler can run an operation on the inner one. The ReportBetweenOperations
// tests re-run this binary in child processes to see a report made when no operation is running.
// ResynchronisationTest records the nested RESET, step and POSITION calls that the driver makes
// itself.
constexpr OptionFlags kReading = kFlagOpen | kFlagSequence | kFlagSequenceSet;

// Reports corruption 1477 and has no return after it; the tests expect the report to unwind out of
// the operation, leaving errorCode 90 and the context's failureCode at 1477.
ErrorCode corruptPage(OperationCall&) { reportCorruption(1477); }

// Close handler that clears the recorded failure, so a test can see that the close both reached
// the handler and left the context reset.
ErrorCode closeTableClearingTheFailure(OperationCall& call) {
  call.context->failureCode = 0;
  return 0;
}

class UnwindingTest : public DriverTest {
 protected:
  // Locale messages are process-wide, and LaterOperationsUseTheLocaleMessage sets one; clearing
  // them here keeps it out of later tests.
  void TearDown() override {
    runtime::clearLocaleMessages();
    DriverTest::TearDown();
  }
};

// Once NEXT has unwound, GETFILEPTR on the same file reports the stored failure without reaching
// its handler. NAME still answers, and CLOSE still reaches its handler.
TEST_F(UnwindingTest, AFailureInsideAHandlerLastsUntilClose) {
  DeclaredFile file;
  DriverContext& ctx = file.contextWithFlags(kReading);
  ScopedHandler next(opNext, corruptPage);
  file.call(opNext);
  EXPECT_EQ(errorCode(), 90);
  EXPECT_EQ(ctx.failureCode, 1477);
  EXPECT_EQ(clipped(fileErrorCode()), "1477");
  EXPECT_EQ(clipped(fileErrorText()), "Possible data corruption in file");

  clearError();
  // The handler fails the test if it is reached, which proves the stored failure stops GETFILEPTR
  // before dispatch.
  ScopedHandler read(opGetFilePtr, [](OperationCall&) -> ErrorCode { ADD_FAILURE() << "reached the handler"; return 0; });
  file.call(opGetFilePtr, {1});
  EXPECT_EQ(errorCode(), 90);
  EXPECT_EQ(clipped(fileErrorCode()), "1477");
  EXPECT_EQ(clipped(fileErrorText()), "Possible data corruption in file");
  // The error stays tied to this file's control block, not only to the code.
  EXPECT_EQ(errorFile(), &file.block);

  // NAME pushes the full name onto the text stack instead of failing.
  file.call(opName);
  EXPECT_EQ(popText(), "C:\\DATA\\SHOP.KST\\!CUSTOMERS");

  ScopedHandler close(opClose, closeTableClearingTheFailure);
  ctx.optionFlags = 0;  // even a context that no longer counts as open may be closed
  clearError();
  // CLOSE dispatches even though optionFlags is 0 and failureCode is set; the handler then clears
  // the failure, and the call ends with errorCode 0.
  file.call(opClose);
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(ctx.failureCode, 0);
  EXPECT_EQ(ctx.optionFlags, 0u);
}

// Counts destroy-handler calls; the handler is a captureless lambda, so it can only reach a
// global.
int gTablesClosed = 0;

TEST_F(UnwindingTest, DestroyStillClosesTheTable) {
  DeclaredFile file;
  file.contextWithFlags(kReading);
  ScopedHandler next(opNext, corruptPage);
  file.call(opNext);
  gTablesClosed = 0;
  ScopedHandler destroy(opDestroy, [](OperationCall& call) -> ErrorCode {
    ++gTablesClosed;
    return closeTableClearingTheFailure(call);
  });
  clearError();
  // DESTROY with argument 0 reaches its handler exactly once despite the stored failure, and it
  // also releases the context.
  file.call(opDestroy, {0});
  EXPECT_EQ(gTablesClosed, 1);
  EXPECT_EQ(file.context(), nullptr);
  EXPECT_EQ(errorCode(), 0);
}

TEST_F(UnwindingTest, LaterOperationsUseTheLocaleMessage) {
  DeclaredFile file;
  file.contextWithFlags(kReading);
  ScopedHandler next(opNext, corruptPage);
  file.call(opNext);
  // After message 4101 is set, the text posted for the stored failure on a later operation comes
  // from the locale message and not from the built-in text.
  runtime::setLocaleMessage(4101, "Datei beschaedigt");
  file.call(opBytes);
  EXPECT_EQ(errorCode(), 90);
  EXPECT_EQ(clipped(fileErrorText()), "Datei beschaedigt");
}

// Two files, the outer one's handler working on the inner one.
struct OuterAndInner {
  // Members are initialised in declaration order, so outer and inner are built before the two
  // references bind to their contexts. The outer file is only open, while the inner one is set up
  // for sequential reading.
  OuterAndInner() : outerCtx(outer.contextWithFlags(kFlagOpen)), innerCtx(inner.contextWithFlags(kReading)) {
    // Lets captureless handlers such as readInner reach this pair; the destructor resets it to
    // null.
    current = this;
  }
  ~OuterAndInner() { current = nullptr; }

  static OuterAndInner* current;
  DeclaredFile outer;
  // A second full name, so that corruptionFileName can show which file's exit is active.
  DeclaredFile inner{"C:\\DATA\\OTHER.KST\\!ORDERS"};
  DriverContext& outerCtx;
  DriverContext& innerCtx;
};
OuterAndInner* OuterAndInner::current = nullptr;

// Holds corruptionFileName as it is right after the nested call has returned inside the outer
// handler.
std::string gNameAfterNestedCall;

// Runs NEXT on the inner file from inside the outer file's handler. Any unwinding in that NEXT
// ends at the inner call, so this handler carries on and returns 0.
ErrorCode readInner(OperationCall&) {
  OuterAndInner::current->inner.call(opNext);
  gNameAfterNestedCall = corruptionFileName();
  return 0;
}

// Does the nested inner NEXT first and then reports 2277 in the outer handler; that report must
// unwind the outer operation, not the inner one.
ErrorCode readInnerThenFail(OperationCall& call) {
  readInner(call);
  reportCorruption(2277);
}

TEST_F(UnwindingTest, NestedOperationsEndInTheInnermostExit) {
  OuterAndInner files;
  ScopedHandler next(opNext, corruptPage);
  ScopedHandler records(opRecordsFile, readInner);
  ScopedHandler bytes(opBytes, readInnerThenFail);

  files.outer.call(opRecordsFile);  // the inner NEXT unwinds; the outer operation succeeds
  EXPECT_EQ(files.innerCtx.failureCode, 1477);
  EXPECT_EQ(files.outerCtx.failureCode, 0);
  EXPECT_EQ(gNameAfterNestedCall, "C:\\DATA\\SHOP.KST\\!CUSTOMERS");  // the outer exit is back
  // errorFile still points at the inner block because the outer operation posted nothing of its
  // own.
  EXPECT_EQ(errorFile(), &files.inner.block);

  // Clears the inner failure and restores its flags so that its NEXT reaches corruptPage again
  // during the outer BYTES.
  files.innerCtx.failureCode = 0;
  files.innerCtx.optionFlags = kReading;
  files.outer.call(opBytes);  // after the nested call the outer operation unwinds in its own exit
  EXPECT_EQ(files.outerCtx.failureCode, 2277);
  EXPECT_EQ(errorCode(), 90);
  // This time the failure and errorFile belong to the outer file, and the failure code is 2277.
  EXPECT_EQ(errorFile(), &files.outer.block);
}

// Run only inside the fresh processes of the test below: storage work between
// operations, as a tool that appends records itself does it, after an operation (and
// one with a nested operation inside) has run and returned.
TEST(ReportBetweenOperations, DISABLED_AfterAnOperation) {
  // Only reached through IsTheFatalErrorOfNoOperation, which runs it in a child process with
  // disabled tests enabled.
  DeclaredFile file;
  file.call(opName);
  // By now NAME has returned, so this report happens while no operation is running.
  reportCorruption(1477);
}

TEST(ReportBetweenOperations, DISABLED_AfterNestedOperations) {
  OuterAndInner files;
  ScopedHandler next(opNext, corruptPage);
  ScopedHandler records(opRecordsFile, readInner);
  files.outer.call(opRecordsFile);
  reportCorruption(2277);
}

// Runs each disabled test in a fresh process of this same binary, and expects exit code 70 with
// standard error holding only the code in parentheses.
TEST(ReportBetweenOperations, IsTheFatalErrorOfNoOperation) {
  struct Case {
    const char* test;
    const char* line;  // no table is named outside an operation
  };
  const Case cases[] = {
      {"ReportBetweenOperations.DISABLED_AfterAnOperation", " (1477)"},
      {"ReportBetweenOperations.DISABLED_AfterNestedOperations", " (2277)"},
  };
  for (const Case& c : cases) {
    // /proc/self/exe re-runs the test binary itself; the DISABLED_ prefix keeps those two tests
    // out of normal runs, so the extra flag is needed to run them.
    testing_support::ProcessResult result = testing_support::runProgram(
        "/proc/self/exe", {std::string("--gtest_filter=") + c.test, "--gtest_also_run_disabled_tests"});
    EXPECT_EQ(result.exitCode, 70) << c.test;
    EXPECT_EQ(result.err, std::string(c.line) + "\n") << c.test;
  }
}

// Records the nested operations of a resynchronisation.
std::vector<std::string> gCalls;
// The position fakePosition reports; each test that needs it sets it.
std::string gPositionReached;
// The result every fake step returns; 33 makes every NEXT, PREVIOUS and SKIP fail.
ErrorCode gNextResult = 0;

// Logs the reset kind with its position text. An empty text is refused with 35.
ErrorCode fakeReset(OperationCall& call) {
  gCalls.push_back(std::string(call.code == opResetKey ? "RESETkey " : "RESETfile ") + call.text1);
  return call.text1.empty() ? 35 : 0;
}
ErrorCode fakeStep(OperationCall& call) {
  gCalls.push_back(call.code == opNext ? "NEXT" : call.code == opPrevious ? "PREVIOUS" : "SKIP");
  return gNextResult;
}
// Logs the position kind and answers with gPositionReached.
ErrorCode fakePosition(OperationCall& call) {
  gCalls.push_back(call.code == opPositionKey ? "POSITIONkey" : "POSITIONfile");
  call.textResult = gPositionReached;
  return 0;
}

class ResynchronisationTest : public DriverTest {
 protected:
  // The handlers are members, so they are installed when the fixture is built and removed when it
  // is destroyed; SetUp only resets the logged calls and the step result.
  void SetUp() override {
    DriverTest::SetUp();
    gCalls.clear();
    gNextResult = 0;
  }
  ScopedHandler resetFile_{opResetFile, fakeReset};
  ScopedHandler resetKey_{opResetKey, fakeReset};
  ScopedHandler next_{opNext, fakeStep};
  ScopedHandler previous_{opPrevious, fakeStep};
  ScopedHandler skip_{opSkip, fakeStep};
  ScopedHandler positionFile_{opPositionFile, fakePosition};
  ScopedHandler positionKey_{opPositionKey, fakePosition};
};

// Trace: the saved P001 triggers RESETfile P001, then a nested NEXT whose POSITIONfile keeps its
// position, then a POSITIONfile check that finds P001 again. After that comes the NEXT asked for
// and its own POSITIONfile.
TEST_F(ResynchronisationTest, ASavedPositionIsReachedAgainOnceBeforeTheStep) {
  DeclaredFile file;
  DriverContext& ctx = file.contextWithFlags(kReading | kFlagCurrentRecord);
  ctx.resyncPosition = "P001";
  gPositionReached = "P001";
  file.call(opNext);
  // The nested NEXT keeps its position like any NEXT; then the check, then the NEXT asked for.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"RESETfile P001", "NEXT", "POSITIONfile", "POSITIONfile", "NEXT",
                                              "POSITIONfile"}));
  // The saved position is used once. The second NEXT runs with no reset, and the position kept is
  // the one fakePosition reported.
  EXPECT_FALSE(ctx.resyncPosition.has_value());
  EXPECT_EQ(ctx.positionAfterReading, "P001");
  gCalls.clear();
  file.call(opNext);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"NEXT", "POSITIONfile"}));
}

// With orderKey set to the key, resets and positions use the key forms. For SKIP 1 the nested step
// is PREVIOUS, the check reports P009 instead of P001, so the driver resets to P009 before the
// SKIP; no POSITION follows the SKIP.
TEST_F(ResynchronisationTest, AMovedRecordIsResetToWhereItIsNow) {
  DeclaredFile file;
  DriverContext& ctx = file.contextWithFlags(kReading | kFlagCurrentRecord);
  ctx.orderKey = file.key.driverKey;
  ctx.resyncPosition = "P001";
  gPositionReached = "P009";
  file.call(opSkip, {1});
  EXPECT_EQ(gCalls, (std::vector<std::string>{"RESETkey P001", "PREVIOUS", "POSITIONkey", "POSITIONkey",
                                              "RESETkey P009", "SKIP"}));
  EXPECT_EQ(ctx.orderKey, file.key.driverKey);
}

TEST_F(ResynchronisationTest, AFailedStepResetsToTheSavedPositionAgain) {
  DeclaredFile file;
  DriverContext& ctx = file.contextWithFlags(kReading | kFlagCurrentRecord);
  ctx.resyncPosition = "P001";
  // Every step fails with 33, so after the nested PREVIOUS fails the driver resets to P001 again
  // before the PREVIOUS asked for. No POSITION is logged, because each step failed.
  gNextResult = 33;
  file.call(opPrevious);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"RESETfile P001", "PREVIOUS", "RESETfile P001", "PREVIOUS"}));
}

TEST_F(ResynchronisationTest, AFailedResetDoesNotResynchroniseForever) {
  DeclaredFile file;
  DriverContext& ctx = file.contextWithFlags(kReading | kFlagCurrentRecord);
  ctx.resyncPosition = "";  // refused (35), which also ends the sequence
  // No nested call reaches any handler, the NEXT ends with 33, and the saved position is dropped,
  // so the reset is not tried again on the next call.
  file.call(opNext);
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(errorCode(), 33);
  EXPECT_FALSE(ctx.resyncPosition.has_value());
}

// Unwinds from POSITIONfile, the point where a NEXT keeps its position.
ErrorCode positionUnwinds(OperationCall&) { reportCorruption(256); }

TEST_F(ResynchronisationTest, AnUnwindingWhileKeepingThePositionEndsThatOperation) {
  OuterAndInner files;
  ScopedHandler position(opPositionFile, positionUnwinds);
  ScopedHandler records(opRecordsFile, readInner);
  // The inner NEXT, nested in the outer handler, unwinds while keeping its position. That inner
  // NEXT ends with lastResult 90 and no kept position, while the outer operation finishes without
  // a failure.
  files.outer.call(opRecordsFile);
  EXPECT_EQ(files.innerCtx.failureCode, 256);
  EXPECT_EQ(files.innerCtx.lastResult, 90);
  EXPECT_FALSE(files.innerCtx.positionAfterReading.has_value());
  EXPECT_EQ(files.outerCtx.failureCode, 0);
  EXPECT_EQ(errorCode(), 90);
  EXPECT_EQ(errorFile(), &files.inner.block);
}

// The position after NEXT is taken once the caller's exit state is back; when the
// caller is no operation at all, an unwinding there must still end this NEXT.
TEST_F(ResynchronisationTest, AnUnwindingWhileKeepingThePositionOfTheOutermostOperationEndsIt) {
  disarmErrorExit();  // no operation is running
  // Starts with an empty corruption file name so that the final check shows the unwinding left no
  // table name behind.
  setCorruptionFileName("");
  DeclaredFile file;
  DriverContext& ctx = file.contextWithFlags(kReading);
  ScopedHandler position(opPositionFile, positionUnwinds);
  file.call(opNext);
  EXPECT_EQ(ctx.failureCode, 256);
  EXPECT_EQ(errorCode(), 90);
  EXPECT_EQ(clipped(fileErrorText()), "Possible data corruption in file");
  // Ending this outermost NEXT leaves the error exit disarmed, as it was before the call.
  EXPECT_FALSE(errorExitArmed());
  EXPECT_EQ(corruptionFileName(), "");
}

}  // namespace
}  // namespace kestrand

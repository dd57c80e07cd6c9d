// A failed allocation (std::bad_alloc) inside a handler: the entry ends the operation
// with 8 and treats the context as after an unwinding, with details that say memory.
#include <gtest/gtest.h>

#include <new>

#include "filelayer/error_state.h"
#include "filelayer/operation_code.h"
#include "support/declared_file.h"
#include "support/test_driver.h"

namespace kestrand {
namespace {

using testing_support::clipped;
using testing_support::DeclaredFile;
using testing_support::DriverTest;
using testing_support::ScopedHandler;

constexpr OptionFlags kReading = kFlagOpen | kFlagSequence | kFlagSequenceSet;

ErrorCode runOutOfMemory(OperationCall&) { throw std::bad_alloc(); }

using MemoryShortageTest = DriverTest;

TEST_F(MemoryShortageTest, AFailedAllocationInsideAHandlerSaysMemoryUntilClose) {
  DeclaredFile file;
  DriverContext& ctx = file.contextWithFlags(kReading);
  setFileError("2277", "Possible data corruption in file");  // an earlier report's details
  {
    ScopedHandler next(opNext, runOutOfMemory);
    file.call(opNext);
  }
  EXPECT_EQ(errorCode(), err::kInsufficientMemory);
  EXPECT_EQ(clipped(errorText()), "Insufficient Memory");
  EXPECT_EQ(clipped(fileErrorCode()), "8");
  EXPECT_EQ(clipped(fileErrorText()), "Insufficient Memory");
  EXPECT_EQ(errorFile(), &file.block);
  EXPECT_EQ(ctx.failureCode, kFailureMemoryShortage);

  // What the operation left half done is not to be built on: everything but CLOSE
  // answers the same until then.
  clearError();
  ScopedHandler read(opGetFilePtr, [](OperationCall&) -> ErrorCode {
    ADD_FAILURE() << "reached the handler";
    return 0;
  });
  file.call(opGetFilePtr, {1});
  EXPECT_EQ(errorCode(), err::kInsufficientMemory);
  EXPECT_EQ(clipped(fileErrorCode()), "8");

  ScopedHandler close(opClose, [](OperationCall& call) -> ErrorCode {
    call.context->failureCode = 0;
    return 0;
  });
  clearError();
  file.call(opClose);
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(ctx.failureCode, 0);
}

}  // namespace
}  // namespace kestrand

/*
 * Checks how a clear with 0, 1 or -1 fills the record and the memos of a declared file. Numeric
 * fields take 0, the largest or the smallest value, and strings take spaces, 0xFF bytes or nul
 * bytes. Overlays and fields that do not fit are left alone. A BLOB is resized to nothing only by
 * a clear with 0. The default DeclaredFile gives a LONG ID at offset 0 and a STRING(10) NAME at
 * offset 4 in a 14-byte record, with an 8-byte text memo.
 */
#include "driver/clear_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/declared_file.h"
#include "support/test_driver.h"
#include "filelayer/error_state.h"
#include "filelayer/field_types.h"
#include "filelayer/operation_code.h"

namespace kestrand {
namespace {

using testing_support::ScopedHandler;
using testing_support::DeclaredFile;
using testing_support::DriverTest;
using testing_support::field;

class ClearTest : public DriverTest {};

// Copies the four bytes out with memcpy, because the record buffer has no alignment for an int32_t
// read.
int32_t longAt(const DeclaredFile& file, std::size_t offset) {
  int32_t value;
  std::memcpy(&value, file.buffer.data() + offset, sizeof value);
  return value;
}

std::string textAt(const DeclaredFile& file, std::size_t offset, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(file.buffer.data()) + offset, size);
}

TEST_F(ClearTest, FieldsAndMemosByTheClearValue) {
  DeclaredFile file;
  MemoDeclaration binary;
  binary.label = {"PIC", kTextNulTerminated};
  binary.flags = kMemoBinary;
  // A second, binary memo shows that a clear with 0 gives binary memos nul bytes rather than the
  // spaces a text memo gets.
  binary.size = 4;
  MemoDeclaration* memos[2] = {&file.memo, &binary};
  file.block.memos = memos;
  file.block.memoCount = 2;

  file.call(opClear, {0});
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(longAt(file, 0), 0);
  EXPECT_EQ(textAt(file, 4, 10), std::string(10, ' '));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(file.memo.buffer), 8), std::string(8, ' '));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(binary.buffer), 4), std::string(4, '\0'));

  file.call(opClear, {1});
  EXPECT_EQ(longAt(file, 0), INT32_MAX);
  EXPECT_EQ(textAt(file, 4, 10), std::string(10, '\xFF'));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(file.memo.buffer), 8), std::string(8, '\xFF'));

  file.call(opClear, {-1});
  EXPECT_EQ(longAt(file, 0), INT32_MIN);
  EXPECT_EQ(textAt(file, 4, 10), std::string(10, '\0'));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(file.memo.buffer), 8), std::string(8, '\0'));
}

TEST_F(ClearTest, OverlaysAreLeftToTheFieldTheyLieOver) {
  DeclaredFile file;
  file.declareNoKeysOrMemos();
  // L lies over the first four bytes of S. All eight bytes coming out as spaces shows that the
  // LONG overlay was not written as 0 over the STRING.
  file.declareRecord({field(kTypeGroup, 0, 8, "R", 2), field(kTypeString, 0, 8, "S"), field(kTypeLong, 0, 4, "L")}, 8);
  file.call(opClear, {0});
  EXPECT_EQ(textAt(file, 0, 8), std::string(8, ' '));
}

TEST_F(ClearTest, AFieldPastTheRecordLengthIsNotWrittenBeyondIt) {
  DeclaredFile file;
  file.declareNoKeysOrMemos();
  file.declareRecord({field(kTypeGroup, 0, 12, "R", 2), field(kTypeLong, 0, 4, "L"), field(kTypeString, 4, 8, "S")}, 6);
  file.call(opClear, {0});
  EXPECT_EQ(errorCode(), 47);  // the declaration is refused before anything is cleared
  // declareRecord fills the buffer with 0xAA, so bytes still equal to 0xAA were never written.
  EXPECT_EQ(textAt(file, 0, 6), std::string(6, '\xAA'));
}

std::string gBlobRequest;

TEST_F(ClearTest, ABlobIsResizedToNothingOnlyByAClearWithZero) {
  DeclaredFile file;
  file.memo.flags = kMemoBlob;
  file.memo.size = 0;
  // The handler records the request as its first argument, then text2, then "=", then text1, so
  // the test can see whether and how a resize was asked for.
  ScopedHandler blobProperty(opBlobGetProp, [](OperationCall& call) -> ErrorCode {
    gBlobRequest = std::to_string(call.arg(0)) + " " + call.text2 + "=" + call.text1;
    return 0;
  });
  // Cleared first because the string is a global that another test could have filled.
  gBlobRequest.clear();
  file.call(opClear, {1});
  EXPECT_EQ(gBlobRequest, "");
  file.call(opClear, {0});
  EXPECT_EQ(gBlobRequest, "1 31929=0");
}

}  // namespace
}  // namespace kestrand

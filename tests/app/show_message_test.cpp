/*
 * Checks that showMessage writes the caption and then each bar-separated part of the message to
 * the given stream, one line each, and leaves the shared error state as it found it.
 */
#include "app/show_message.h"

#include <gtest/gtest.h>

#include <sstream>

#include "filelayer/error_state.h"

namespace kestrand {
namespace {

TEST(ShowMessage, CaptionThenOneLineForEachPart) {
  std::ostringstream console;
  // Trailing spaces are dropped from the caption and from the last part, while the middle part
  // keeps its own spaces. The empty part between the two bars becomes an empty line.
  showMessage(console, "first|  second  ||last   ", "Caption  ", kExclamationIcon);
  EXPECT_EQ(console.str(), "Caption\nfirst\n  second  \n\nlast\n");
}

TEST(ShowMessage, LongLinesAreNotWrapped) {
  const std::string path = "/" + std::string(300, 'p') + " with spaces/" + std::string(100, 'q');
  std::ostringstream console;
  showMessage(console, "Removed: " + path, "Success");
  EXPECT_EQ(console.str(), "Success\nRemoved: " + path + "\n");
}

TEST(ShowMessage, LeavesTheErrorStateAsItWas) {
  int block = 0;
  postError(err::kInvalidDataFile);
  setFileError("1477", "damaged");
  setErrorFile(reinterpret_cast<const FileControlBlock*>(&block));
  // Every field is set before the call, so a reset by showMessage would show up in these
  // comparisons.
  const ErrorState before = saveErrorState();
  std::ostringstream console;
  EXPECT_EQ(showMessage(console, "text", "Caption"), 1);
  const ErrorState after = saveErrorState();
  EXPECT_EQ(after.errorCode, before.errorCode);
  EXPECT_EQ(after.errorText, before.errorText);
  EXPECT_EQ(after.fileErrorCode, before.fileErrorCode);
  EXPECT_EQ(after.fileErrorText, before.fileErrorText);
  EXPECT_EQ(after.errorFile, before.errorFile);
  clearError();
}

}  // namespace
}  // namespace kestrand

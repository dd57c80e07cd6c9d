/*
 * Tests the global error state: a numeric code, an 80-character error text, an 81-character file
 * error code, a 255-character file error text and the file the error belongs to. postError turns a
 * code into its text, taking locale messages into account, while setFileError, saveErrorState and
 * restoreErrorState set or carry the file-level part. The ErrnoTable tests cover how platform
 * errno values map to system error numbers and how the last system error is taken and reset.
 */
#include "filelayer/error_state.h"

#include <gtest/gtest.h>

#include "runtime/clip.h"

#include <string>

#include "filelayer/error_texts.h"
#include "platform/last_error.h"
#include "runtime/locale_messages.h"

namespace kestrand {
namespace {

using runtime::CLIP;

class ErrorStateTest : public ::testing::Test {
 protected:
  // Error state, the last system error and locale messages are all process-wide, so each test
  // starts with all three blank.
  void SetUp() override {
    clearError();
    platform::setLastError(0);
    runtime::clearLocaleMessages();
  }
  void TearDown() override {
    clearError();
    runtime::clearLocaleMessages();
  }
};

TEST_F(ErrorStateTest, ClearedStateIsBlank) {
  EXPECT_EQ(errorCode(), 0);
  // Every text field is padded with spaces to its fixed width, even when empty.
  EXPECT_EQ(errorText(), std::string(80, ' '));
  EXPECT_EQ(fileErrorCode(), std::string(81, ' '));
  EXPECT_EQ(fileErrorText(), std::string(255, ' '));
  EXPECT_EQ(errorFile(), nullptr);
}

TEST_F(ErrorStateTest, PostZeroTakesTheLastSystemError) {
  platform::setLastErrorFromErrno(ENOENT);
  // postError(0) takes the last system error instead: ENOENT maps to system error 2 (see the table
  // below), and 300 + 2 gives code 302.
  postError(0);
  EXPECT_EQ(errorCode(), 302);
  EXPECT_EQ(CLIP(errorText()), "File Not Found");
}

TEST_F(ErrorStateTest, UnknownCodeNamesItself) {
  // A code with no text yields the generic text followed by the number.
  postError(1234);
  EXPECT_EQ(CLIP(errorText()), "Unknown Error Posted : 1234");
  postError(314);  // system error 14 has no entry
  EXPECT_EQ(CLIP(errorText()), "Unknown Error Posted : 314");
  postError(392);
  EXPECT_EQ(CLIP(errorText()), "Unknown Error Posted : 392");
}

TEST_F(ErrorStateTest, TextsEndingInASpaceKeepIt) {
  // Table texts keep their trailing space, and code 0 gets the generic text with no number
  // appended.
  EXPECT_EQ(errorCodeText(err::kInvalidNumberOfParameters), "Invalid Number Of Parameters ");
  EXPECT_EQ(errorCodeText(350), "Not Supported ");
  EXPECT_EQ(errorCodeText(0), "Unknown Error Posted");
}

TEST_F(ErrorStateTest, LongTextIsCutAndLeadingSpacesDropped) {
  // Three leading spaces then 100 x's: the spaces are dropped, only 79 x's fit, and the last of
  // the 80 positions stays blank.
  runtime::setLocaleMessage(err::kFileSystemError, "   " + std::string(100, 'x'));
  postError(err::kFileSystemError);
  EXPECT_EQ(errorText().substr(0, 79), std::string(79, 'x'));
  EXPECT_EQ(errorText()[79], ' ');
}

TEST_F(ErrorStateTest, PostLeavesFileErrorAndClearsErrorFile) {
  int dummy = 0;
  setErrorFile(reinterpret_cast<const FileControlBlock*>(&dummy));
  setFileError("1477", "Possible data corruption in file");
  postError(err::kFileSystemError);
  // postError resets errorFile to null but leaves the file error code and text as they were.
  EXPECT_EQ(errorFile(), nullptr);
  EXPECT_EQ(CLIP(fileErrorCode()), "1477");
  EXPECT_EQ(CLIP(fileErrorText()), "Possible data corruption in file");
  EXPECT_EQ(CLIP(errorText()), "File System Error");
}

TEST_F(ErrorStateTest, FileErrorWithoutTextNamesTheCode) {
  // With no text given, the file error text names the code after "File System Error : ".
  setFileError("5", nullptr);
  EXPECT_EQ(CLIP(fileErrorText()), "File System Error : 5");
  EXPECT_EQ(fileErrorCode().size(), 81u);
}

TEST_F(ErrorStateTest, SaveAndRestoreIsOneValue) {
  postError(err::kInvalidDataFile);
  setFileError("7", "seven");
  // One ErrorState value carries the code, the text and the file error fields together.
  ErrorState saved = saveErrorState();
  clearError();
  restoreErrorState(saved);
  EXPECT_EQ(errorCode(), err::kInvalidDataFile);
  EXPECT_EQ(CLIP(errorText()), "Invalid Data File");
  EXPECT_EQ(CLIP(fileErrorText()), "seven");
}

// EIO depends on the direction: 29 for writing and 30 for reading. An errno the table does not
// know, such as 12345, maps to 31.
TEST(ErrnoTable, MapsToSystemErrorNumbers) {
  using platform::IoKind;
  struct Case {
    int err;
    IoKind kind;
    uint32_t expected;
  };
  const Case cases[] = {
      {ENOENT, IoKind::other, 2},  {ENOTDIR, IoKind::other, 3},     {EMFILE, IoKind::other, 4},
      {ENFILE, IoKind::other, 4},  {EACCES, IoKind::other, 5},      {EPERM, IoKind::other, 5},
      {EROFS, IoKind::other, 5},   {EBADF, IoKind::other, 6},       {ENOMEM, IoKind::other, 8},
      {ENOSPC, IoKind::write, 39}, {EEXIST, IoKind::other, 80},     {EINVAL, IoKind::other, 87},
      {EIO, IoKind::write, 29},    {EIO, IoKind::read, 30},         {ENAMETOOLONG, IoKind::other, 123},
      {EAGAIN, IoKind::other, 33}, {EOPNOTSUPP, IoKind::other, 50}, {12345, IoKind::other, 31},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::systemErrorFromErrno(c.err, c.kind), c.expected) << "errno " << c.err;
  }
}

TEST(ErrnoTable, MissingDirectoryIsPathNotFound) {
  // ENOENT splits by whether the directory exists: 3 when a directory in the path is missing, and
  // 2 when only the file is missing.
  EXPECT_EQ(platform::systemErrorForPath(ENOENT, "/no-such-dir-kst/file.kst"), 3u);
  EXPECT_EQ(platform::systemErrorForPath(ENOENT, "/tmp/no-such-file-kst.kst"), 2u);
}

TEST(ErrnoTable, TakeResets) {
  // takeLastError returns the value and resets it to 0 in a single call.
  platform::setLastError(5);
  EXPECT_EQ(platform::takeLastError(), 5u);
  EXPECT_EQ(platform::lastError(), 0u);
}

}  // namespace
}  // namespace kestrand

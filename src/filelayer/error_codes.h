// The results of file operations, each named once: the file errors 2 to 96 by their
// texts (error_texts.cpp holds the texts), and system errors, which become results only
// by an explicit conversion.
#pragma once

#include <cstdint>

namespace kestrand {

// 0 = success; 2..96 file errors; 300 + n for system error n. -1 is never posted:
// inside the driver it means "did nothing, nothing to report".
using ErrorCode = int32_t;

namespace err {
inline constexpr ErrorCode kFileNotFound = 2;
inline constexpr ErrorCode kPathNotFound = 3;
inline constexpr ErrorCode kTooManyOpenFiles = 4;
inline constexpr ErrorCode kAccessDenied = 5;
inline constexpr ErrorCode kMemoryCorrupted = 7;
inline constexpr ErrorCode kInsufficientMemory = 8;
inline constexpr ErrorCode kEntryNotFound = 30;
inline constexpr ErrorCode kFileIsAlreadyLocked = 32;
inline constexpr ErrorCode kRecordNotAvailable = 33;
inline constexpr ErrorCode kRecordNotFound = 35;
inline constexpr ErrorCode kInvalidDataFile = 36;
inline constexpr ErrorCode kFileNotOpen = 37;
inline constexpr ErrorCode kInvalidKeyFile = 38;
inline constexpr ErrorCode kCreatesDuplicateKey = 40;
inline constexpr ErrorCode kRecordIsAlreadyHeld = 43;
inline constexpr ErrorCode kInvalidFilename = 45;
inline constexpr ErrorCode kKeyFileMustBeRebuilt = 46;
inline constexpr ErrorCode kInvalidRecordDeclaration = 47;
inline constexpr ErrorCode kUnableToLogTransaction = 48;
inline constexpr ErrorCode kFileAlreadyOpen = 52;
inline constexpr ErrorCode kInvalidCorvaneFile = 53;
inline constexpr ErrorCode kNoCreateAttribute = 54;
inline constexpr ErrorCode kFileMustBeShared = 55;
inline constexpr ErrorCode kLogoutAlreadyActive = 56;
inline constexpr ErrorCode kInvalidMemoFile = 57;
inline constexpr ErrorCode kExclusiveAccessRequired = 63;
inline constexpr ErrorCode kSharingViolation = 64;
inline constexpr ErrorCode kUnableToRollback = 65;
inline constexpr ErrorCode kMemoFileMissing = 73;
inline constexpr ErrorCode kInvalidFieldTypeDescriptor = 75;
inline constexpr ErrorCode kInvalidIndexString = 76;
inline constexpr ErrorCode kUnableToAccessIndex = 77;
inline constexpr ErrorCode kInvalidNumberOfParameters = 78;
inline constexpr ErrorCode kUnsupportedDataType = 79;
inline constexpr ErrorCode kUnsupportedFunction = 80;
inline constexpr ErrorCode kUnknownErrorPosted = 81;
inline constexpr ErrorCode kInvalidKeyLength = 88;
inline constexpr ErrorCode kRecordChangedByAnotherStation = 89;
inline constexpr ErrorCode kFileSystemError = 90;
inline constexpr ErrorCode kLogoutNotActive = 91;
inline constexpr ErrorCode kBuildInProgress = 92;
inline constexpr ErrorCode kBuildCancelled = 93;
inline constexpr ErrorCode kServerNotFound = 95;
inline constexpr ErrorCode kRemoteObjectNotFound = 96;

// Inside the driver: the operation did nothing and has nothing to report.
inline constexpr ErrorCode kNothingToReport = -1;
// System error n as a result of its own: 300 + n.
inline constexpr ErrorCode kSystemErrorBase = 300;
}  // namespace err

// A system error number (as platform/last_error.h names them) on its way to becoming an
// operation's result. It is not an ErrorCode: it becomes one only by saying how.
struct SystemError {
  uint32_t number = 0;

  constexpr explicit operator bool() const { return number != 0; }

  // Passed on as the result itself, the way the system's numbers 2 to 8 mean the same
  // as the file errors and the storage core hands on what a delete or an open met.
  constexpr ErrorCode passedOn() const { return ErrorCode(number); }

  // As a result that names it: the numbers that mean the same in both tables (2, 3, 4,
  // 5, 7, 8) stand as they are, any other becomes 300 + n, so that a failed write is
  // shown as what it is ("Handle Disk Full"), never as an unknown error or as a file
  // error of another meaning. No error stays 0.
  constexpr ErrorCode asResult() const {
    switch (number) {
      case 0:
      case 2:
      case 3:
      case 4:
      case 5:
      case 7:
      case 8:
        return ErrorCode(number);
      default:
        return err::kSystemErrorBase + ErrorCode(number);
    }
  }
};

}  // namespace kestrand

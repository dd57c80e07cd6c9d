// The process-wide error state through which every file operation reports failure.
// The driver entry posts it once at the end of each operation; the program reads it
// after the call.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "filelayer/error_codes.h"

namespace kestrand {

struct FileControlBlock;


struct ErrorState {
  ErrorCode errorCode = 0;
  std::array<char, 80> errorText{};       // space-padded, at most 79 significant
  std::array<char, 81> fileErrorCode{};   // space-padded
  std::array<char, 255> fileErrorText{};  // space-padded
  const FileControlBlock* errorFile = nullptr;
};

// Error file none, code 0, all texts blank.
void clearError();
// Sets the code and its text (0 becomes 300 + the platform's last-error value);
// the error file becomes none, the file error members stay. Never fails: short of
// memory it takes the string table's text.
void postError(ErrorCode code);
// The file error code text (81 wide) and text (255 wide). Without a text the text is
// "File System Error : <code text>".
void setFileError(std::string_view codeText, const char* text);
// The file error details of a failure that is not a corruption report (a memory
// shortage): the code in decimal and its text. Allocates nothing it cannot do without.
void setFileErrorFromCode(ErrorCode code);
void setErrorFile(const FileControlBlock* block);

ErrorCode errorCode();
std::string_view errorText();      // all 80 characters; callers clip
std::string_view fileErrorCode();  // all 81
std::string_view fileErrorText();  // all 255
const FileControlBlock* errorFile();

// The whole state as one value (message boxes, saved states).
ErrorState saveErrorState();
void restoreErrorState(const ErrorState& state);

}  // namespace kestrand

/*
 * Keeps one process-wide ErrorState that every function here reads or replaces. postError sets the
 * code and its text, the setFileError functions fill the file-error fields, and setErrorFile names
 * the block. Texts are stored space-padded to fixed widths, with no NUL, so the accessors return
 * the whole arrays.
 */
#include "filelayer/error_state.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <string>

#include "filelayer/error_texts.h"
#include "platform/last_error.h"

namespace kestrand {

namespace {
ErrorState makeCleared() {
  ErrorState state;
  state.errorText.fill(' ');
  state.fileErrorCode.fill(' ');
  state.fileErrorText.fill(' ');
  return state;
}

ErrorState gState = makeCleared();

template <std::size_t N>
void putPadded(std::array<char, N>& field, std::string_view text, std::size_t limit) {
  field.fill(' ');
  // Copies at most limit characters and never more than the array holds. A limit below N leaves
  // the tail blank: errorText keeps 79 of its 80.
  std::size_t n = std::min({text.size(), limit, N});
  std::copy_n(text.data(), n, field.data());
}
}  // namespace

void clearError() { gState = makeCleared(); }

void postError(ErrorCode code) {
  // Read before anything else here runs. A code of 0 becomes 300 plus this value, so 112 gives
  // 412.
  uint32_t systemError = platform::lastError();
  if (code == 0) code = err::kSystemErrorBase + static_cast<ErrorCode>(systemError);
  std::string text;
  try {
    text = errorCodeText(code);
  } catch (const std::bad_alloc&) {
    // Posting must not fail when memory is short: the string table's own text.
    text.clear();
  }
  // An empty text, whether from the lookup or after a bad_alloc, falls back to the string table
  // and then to the empty text.
  std::string_view view = !text.empty() ? std::string_view(text) : stringTableText(code).value_or("");
  gState.errorFile = nullptr;
  gState.errorCode = code;
  // Drops leading spaces. An all-blank text leaves nothing, because the npos from
  // find_first_not_of is capped at the size.
  view.remove_prefix(std::min(view.find_first_not_of(' '), view.size()));
  putPadded(gState.errorText, view, 79);
}

void setFileErrorFromCode(ErrorCode code) {
  std::array<char, 16> number{};
  // 16 bytes hold any 32-bit value in decimal, sign included.
  const auto written = std::to_chars(number.data(), number.data() + number.size(), code);
  const std::string_view codeText(number.data(), std::size_t(written.ptr - number.data()));
  std::string text;
  try {
    text = errorCodeText(code);
  } catch (const std::bad_alloc&) {
    text.clear();
  }
  putPadded(gState.fileErrorCode, codeText, 81);
  putPadded(gState.fileErrorText, !text.empty() ? std::string_view(text) : stringTableText(code).value_or(""), 254);
}

void setFileError(std::string_view codeText, const char* text) {
  putPadded(gState.fileErrorCode, codeText, 81);
  if (text != nullptr) {
    putPadded(gState.fileErrorText, text, 254);
  } else {
    // Without a text, the code text is appended to the text of error 90.
    std::string composed = errorCodeText(err::kFileSystemError) + " : " + std::string(codeText);
    putPadded(gState.fileErrorText, composed, 255);
  }
}

void setErrorFile(const FileControlBlock* block) { gState.errorFile = block; }

ErrorCode errorCode() { return gState.errorCode; }
std::string_view errorText() { return {gState.errorText.data(), gState.errorText.size()}; }
std::string_view fileErrorCode() { return {gState.fileErrorCode.data(), gState.fileErrorCode.size()}; }
std::string_view fileErrorText() { return {gState.fileErrorText.data(), gState.fileErrorText.size()}; }
const FileControlBlock* errorFile() { return gState.errorFile; }

ErrorState saveErrorState() { return gState; }
void restoreErrorState(const ErrorState& state) { gState = state; }

}  // namespace kestrand

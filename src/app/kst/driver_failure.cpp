/*
 * Copies the driver's error state into a DriverFailure, cutting trailing spaces and anything from
 * a NUL off the text. For the file-system error code it appends the file error's detail and report
 * code when they are not blank.
 */
#include "app/kst/driver_failure.h"

#include "filelayer/error_state.h"

namespace kestrand::kst {

DriverFailure currentFailure() {
  DriverFailure failure;
  failure.code = errorCode();
  if (failure.code != 0) {
    std::string text(errorText());
    // For a text of nothing but spaces, find_last_not_of gives npos, and npos + 1 wraps to 0, so
    // the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.erase(nul);
    failure.text = text;
    // A consistency failure of the storage core names itself in the file error.
    if (failure.code == err::kFileSystemError) {
      std::string detail(fileErrorText());
      detail.erase(detail.find_last_not_of(' ') + 1);
      std::string report(fileErrorCode());
      report.erase(report.find_last_not_of(' ') + 1);
      if (!detail.empty()) failure.text += ": " + detail;
      if (!report.empty()) failure.text += " (report " + report + ")";
    }
  }
  return failure;
}

}  // namespace kestrand::kst

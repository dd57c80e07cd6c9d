// What a failed driver operation left in the error state, kept for the message kst
// prints: the code and its text.
#pragma once

#include <string>

#include "filelayer/error_codes.h"

namespace kestrand::kst {

struct DriverFailure {
  ErrorCode code = 0;
  std::string text;  // as the driver gives it (Windows-1252), clipped

  explicit operator bool() const { return code != 0; }
};

// The error state as it stands: code 0 when the last operation succeeded.
DriverFailure currentFailure();

}  // namespace kestrand::kst

#include "app/kst/driver_failure.h"

#include "filelayer/error_state.h"

namespace kestrand::kst {

DriverFailure currentFailure() {
  DriverFailure failure;
  failure.code = errorCode();
  if (failure.code != 0) {
    std::string text(errorText());
    text.erase(text.find_last_not_of(' ') + 1);
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.erase(nul);
    failure.text = text;
  }
  return failure;
}

}  // namespace kestrand::kst

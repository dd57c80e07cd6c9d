// Property requests travel as texts: the property's number in decimal, the value as
// text, and the reply as text (a flag is "1" or empty).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "filelayer/error_codes.h"

namespace kestrand {

// The number a property text names: decimal digits only, none otherwise.
std::optional<int32_t> propertyNumber(const std::string& text);
// A value text read as a decimal number: leading blanks, a sign, the digits up to the
// first other character (none: 0), limited to the 32-bit range.
int32_t decimalValue(const std::string& text);
// "1" for true, the empty text for false.
std::string flagText(bool value);

}  // namespace kestrand

namespace kestrand {

// How a property request ended: whether a handler knew the number, and its error.
struct PropertyOutcome {
  bool handled = false;
  ErrorCode error = 0;
};

}  // namespace kestrand

/*
 * Converts stored number bytes to display text: both decimal forms unpack nibbles into a digit
 * string for composeDecimal, and bfloat8Value rebuilds a double from the binary format's fields.
 */
#include "runtime/number_text.h"

#include <cmath>
#include <cstdio>

namespace kestrand::runtime {

namespace {

// A nibble above 9 is no digit and shows as '?' instead of failing the conversion.
char digitChar(unsigned nibble) { return nibble <= 9 ? static_cast<char>('0' + nibble) : '?'; }

// Digits, the sign and the places as one text: leading zeros of the whole part go
// (one stays), and zero has no sign.
std::string composeDecimal(const std::string& digits, bool negative, unsigned places) {
  std::string padded = digits;
  // Too few digits for the places are zero-filled so one whole digit remains: digits "5" with 2
  // places become "005", giving "0.05".
  if (padded.size() <= places) padded.insert(0, places + 1 - padded.size(), '0');
  const std::size_t wholeLength = padded.size() - places;
  std::size_t first = 0;
  while (first + 1 < wholeLength && padded[first] == '0') ++first;
  std::string text;
  if (negative && digits.find_first_not_of('0') != std::string::npos) text.push_back('-');
  text.append(padded, first, wholeLength - first);
  if (places > 0) {
    text.push_back('.');
    text.append(padded, wholeLength, places);
  }
  return text;
}

}  // namespace

std::string realText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

std::string decimalText(const uint8_t* bytes, std::size_t size, unsigned places) {
  if (size == 0) return "0";
  std::string digits;
  // The first byte holds one digit, in its low nibble; its high nibble is the sign.
  digits += digitChar(bytes[0] & 0x0Fu);
  for (std::size_t i = 1; i < size; ++i) {
    digits += digitChar(bytes[i] >> 4);
    digits += digitChar(bytes[i] & 0x0Fu);
  }
  return composeDecimal(digits, (bytes[0] & 0xF0u) != 0, places);
}

std::string packedDecimalText(const uint8_t* bytes, std::size_t size, unsigned places) {
  if (size == 0) return "0";
  std::string digits;
  for (std::size_t i = 0; i + 1 < size; ++i) {
    digits += digitChar(bytes[i] >> 4);
    digits += digitChar(bytes[i] & 0x0Fu);
  }
  digits += digitChar(bytes[size - 1] >> 4);
  // The last byte's high nibble is the final digit and its low nibble the sign.
  const unsigned sign = bytes[size - 1] & 0x0Fu;
  return composeDecimal(digits, sign == 0xB || sign == 0xD, places);
}

double bfloat8Value(const uint8_t bytes[8]) {
  const int exponent = bytes[7];
  if (exponent == 0) return 0.0;
  uint64_t mantissa = bytes[6] & 0x7Fu;
  for (int i = 5; i >= 0; --i) mantissa = (mantissa << 8) | bytes[i];
  mantissa |= uint64_t{1} << 55;  // the leading 1 the format leaves out
  // With bit 55 set the mantissa spans 2^55 to 2^56 - 1, so dividing by 2^56 gives the 0.1xxx
  // fraction; exponent 129 with zero mantissa bits gives 1.0.
  const double magnitude = std::ldexp(static_cast<double>(mantissa), exponent - 128 - 56);
  return (bytes[6] & 0x80u) != 0 ? -magnitude : magnitude;
}

}  // namespace kestrand::runtime

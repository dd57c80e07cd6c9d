/*
 * Strict parsing of property numbers, lenient reading of decimal values, and the flag form of a
 * reply.
 */
#include "records/property_text.h"

#include <charconv>

namespace kestrand {

std::optional<int32_t> propertyNumber(const std::string& text) {
  int32_t number = 0;
  const char* end = text.data() + text.size();
  // from_chars would accept a leading '-', so the first character must be a digit. Trailing text
  // and overflow also give no number.
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  auto [stop, failure] = std::from_chars(text.data(), end, number);
  if (failure != std::errc() || stop != end) return std::nullopt;
  return number;
}

int32_t decimalValue(const std::string& text) {
  std::size_t at = text.find_first_not_of(" \t");
  if (at == std::string::npos) return 0;
  bool negative = false;
  if (text[at] == '-' || text[at] == '+') negative = text[at++] == '-';
  int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    // Capping at INT32_MAX + 1 keeps -2147483648 reachable, while the final clamp holds positive
    // values to INT32_MAX.
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return int32_t(value);
}

std::string flagText(bool value) { return value ? "1" : ""; }

}  // namespace kestrand

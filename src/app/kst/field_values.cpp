/*
 * Decodes one stored element or memo into a Value. fieldValue switches on the field type and reads
 * numbers in the host's byte order. Dates, times and DECIMAL digits are checked, and an invalid
 * one becomes null with a `problem` text. An element too small for its type, and any type without
 * a case, comes out as its raw bytes.
 */
#include "app/kst/field_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/kst/text_utf8.h"
#include "filelayer/field_types.h"
#include "runtime/number_text.h"

namespace kestrand::kst {

namespace {

template <typename T>
T load(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

Value integer(int64_t n) { return {ValueKind::integer, std::to_string(n), {}, n}; }

Value null(std::string problem) { return {ValueKind::null, {}, std::move(problem)}; }

template <typename F>
Value real(F x) {
  // NaN and infinities become null with a problem, since they have no exported number form.
  if (!std::isfinite(x)) return null("not a finite number");
  char text[64];
  // to_chars without a precision writes the shortest text that reads back to the same value.
  const auto result = std::to_chars(text, text + sizeof text, x);
  return {ValueKind::real, std::string(text, result.ptr), {}};
}

bool leapYear(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysIn(unsigned month, unsigned year) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `month` must already be 1 to 12; date tests that first, and its || short-circuits before
  // calling this.
  return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

std::string formatted(const char* format, unsigned a, unsigned b, unsigned c, unsigned d = 0) {
  char text[48];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

Value date(const uint8_t* at) {
  const unsigned day = at[0];
  const unsigned month = at[1];
  const unsigned year = load<uint16_t>(at + 2);
  // All-zero bytes are the empty date: null with no problem text.
  if (day == 0 && month == 0 && year == 0) return null({});
  // Checks follow the Gregorian calendar: day 29 of month 2 in 1900 is rejected, and in 2000
  // accepted.
  if (month < 1 || month > 12 || year < 1 || year > 9999 || day < 1 || day > daysIn(month, year)) {
    return null(formatted("invalid date (day %u, month %u, year %u)", day, month, year));
  }
  return {ValueKind::date, formatted("%04u-%02u-%02u", year, month, day), {}};
}

Value time(const uint8_t* at) {
  // The four bytes are read in order as hundredths, seconds, minutes and hours.
  const unsigned hundredths = at[0], seconds = at[1], minutes = at[2], hours = at[3];
  if (hundredths > 99 || seconds > 59 || minutes > 59 || hours > 23) {
    return null(formatted("invalid time (%u:%u:%u.%u)", hours, minutes, seconds, hundredths));
  }
  return {ValueKind::time, formatted("%02u:%02u:%02u.%02u", hours, minutes, seconds, hundredths), {}};
}

Value decimal(const uint8_t* at, uint32_t size, unsigned places) {
  for (uint32_t i = 0; i < size; ++i) {
    // Each byte holds two digit nibbles, and every nibble must be 0 to 9 except the high nibble of
    // the first byte, which is not tested.
    const bool badHigh = i > 0 && (at[i] >> 4) > 9;
    if (badHigh || (at[i] & 0x0F) > 9) return null("not a decimal number");
  }
  return {ValueKind::decimal, runtime::decimalText(at, size, places), {}};
}

std::string_view heldText(uint8_t type, const uint8_t* at, uint32_t size) {
  const char* chars = reinterpret_cast<const char*>(at);
  // A PSTRING's first byte is its length, capped at the room left: with a size of 5 and a length
  // byte of 9, four characters are taken.
  if (type == kTypePString) {
    if (size == 0) return {};
    return std::string_view(chars + 1, std::min<uint32_t>(at[0], size - 1));
  }
  std::string_view whole(chars, size);
  if (type == kTypeCString) return whole.substr(0, whole.find('\0'));
  // Spaces pad a STRING; so do the NULs of a record cleared to zero bytes.
  std::size_t length = whole.size();
  while (length > 0 && (whole[length - 1] == ' ' || whole[length - 1] == '\0')) --length;
  return whole.substr(0, length);
}

}  // namespace

Value fieldValue(const StoredField& field, const uint8_t* at, bool oem) {
  const uint32_t size = field.elementSize();
  // When the element is smaller than its type needs, the switch breaks and the value falls back to
  // raw bytes.
  auto needs = [&](uint32_t bytes) { return size >= bytes; };
  switch (field.type) {
    case kTypeByte: if (needs(1)) return integer(at[0]); break;
    case kTypeShort: if (needs(2)) return integer(load<int16_t>(at)); break;
    case kTypeUShort: if (needs(2)) return integer(load<uint16_t>(at)); break;
    case kTypeLong: if (needs(4)) return integer(load<int32_t>(at)); break;
    case kTypeULong: if (needs(4)) return integer(load<uint32_t>(at)); break;
    case kTypeSReal: if (needs(4)) return real(load<float>(at)); break;
    case kTypeReal: if (needs(8)) return real(load<double>(at)); break;
    case kTypeDate: if (needs(4)) return date(at); break;
    case kTypeTime: if (needs(4)) return time(at); break;
    case kTypeDecimal: return decimal(at, size, field.places);
    case kTypeString:
    case kTypeCString:
    case kTypePString: return {ValueKind::text, recordText(heldText(field.type, at, size), oem), {}};
    default: break;
  }
  return {ValueKind::bytes, std::string(reinterpret_cast<const char*>(at), size), {}};
}

Value memoValue(const StoredMemo& memo, const std::string& content, bool oem) {
  if (memo.blob()) return {ValueKind::bytes, content, {}};
  // Text and BINARY memos lose trailing spaces, and one made only of spaces becomes empty. A BLOB
  // keeps its content whole.
  std::string held = content.substr(0, content.find_last_not_of(' ') + 1);
  if (memo.binary()) return {ValueKind::bytes, std::move(held), {}};
  return {ValueKind::text, recordText(held, oem), {}};
}

}  // namespace kestrand::kst

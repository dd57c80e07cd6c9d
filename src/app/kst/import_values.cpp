/*
 * Turns one field's or memo's import text into the bytes a record stores. storeFieldValue
 * dispatches on the field type. Text types go through storedText and are padded by type. Integers
 * and reals must parse whole with from_chars and fit their range. DATE and TIME are checked for
 * shape and range, and DECIMAL is packed into nibbles. Any other type takes base64 or
 * backslash-hex bytes of exactly the element's size. Each refusal returns false with a reason in
 * error, and a non-text element may already have been zeroed by then.
 */
#include "app/kst/import_values.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "app/kst/byte_text.h"
#include "app/kst/text_utf8.h"
#include "filelayer/field_types.h"

namespace kestrand::kst {

namespace {

// Writes the value's bytes in the host's byte order; memcpy needs no alignment at `at`.
template <typename T>
void put(uint8_t* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

// True only when from_chars takes the whole text: "12x", " 12", "+12" and "" all fail.
template <typename T>
bool parseAll(const std::string& text, T& out) {
  const char* first = text.data();
  const char* last = first + text.size();
  const auto result = std::from_chars(first, last, out);
  return result.ec == std::errc() && result.ptr == last;
}

// The bounds are inclusive. out may hold a parsed value even when the range check refuses it.
bool integer(const std::string& text, int64_t low, int64_t high, int64_t& out, std::string& error) {
  if (!parseAll(text, out) || out < low || out > high) {
    error = "not a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    return false;
  }
  return true;
}

// Reads two ASCII digits at `at`, refusing a position that runs past the end.
bool twoDigits(const std::string& text, std::size_t at, unsigned& out) {
  if (at + 2 > text.size() || text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9') {
    return false;
  }
  out = unsigned(text[at] - '0') * 10 + unsigned(text[at + 1] - '0');
  return true;
}

// Gregorian rule: 2000 and 2024 are leap years, 1900 is not.
bool leapYear(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool date(const std::string& text, uint8_t* at, std::string& error) {
  unsigned century = 0, year = 0, month = 0, day = 0;
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !twoDigits(text, 0, century) ||
      !twoDigits(text, 2, year) || !twoDigits(text, 5, month) || !twoDigits(text, 8, day)) {
    error = "not a date YYYY-MM-DD";
    return false;
  }
  // The century and year pairs join: "2024-02-29" gives 20 * 100 + 24 = 2024, a leap year, so day
  // 29 passes.
  year += century * 100;
  // A month outside 1 to 12 gives 0 days, so every day is refused. Year 0000 is refused below.
  const unsigned days = month >= 1 && month <= 12 ? (month == 2 && leapYear(year) ? 29 : kDays[month - 1]) : 0;
  if (year < 1 || day < 1 || day > days) {
    error = "not a valid date";
    return false;
  }
  // Stored as the day, the month, then the year as 16 bits in host order.
  at[0] = uint8_t(day);
  at[1] = uint8_t(month);
  put<uint16_t>(at + 2, uint16_t(year));
  return true;
}

bool time(const std::string& text, uint8_t* at, std::string& error) {
  unsigned hours = 0, minutes = 0, seconds = 0, hundredths = 0;
  // Eight characters, or eleven with hundredths after a '.'. Without them, hundredths stays 0.
  const bool shape = (text.size() == 8 || (text.size() == 11 && text[8] == '.')) && text[2] == ':' &&
                     text[5] == ':' && twoDigits(text, 0, hours) && twoDigits(text, 3, minutes) &&
                     twoDigits(text, 6, seconds) && (text.size() == 8 || twoDigits(text, 9, hundredths));
  if (!shape || hours > 23 || minutes > 59 || seconds > 59) {
    error = "not a time HH:MM:SS.cc";
    return false;
  }
  // Stored from the smallest unit up: "12:30:05.50" gives 50, 5, 30, 12.
  at[0] = uint8_t(hundredths);
  at[1] = uint8_t(seconds);
  at[2] = uint8_t(minutes);
  at[3] = uint8_t(hours);
  return true;
}

// Exact decimal text into `size` bytes: the sign nibble first, then 2 * size - 1
// digits, `places` of them after the point.
bool decimal(const std::string& text, uint8_t* at, uint32_t size, unsigned places, std::string& error) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  std::string whole, fraction;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') whole += text[i++];
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') fraction += text[i++];
  }
  if (i != text.size() || (whole.empty() && fraction.empty())) {
    error = "not a decimal number";
    return false;
  }
  while (fraction.size() > places && fraction.back() == '0') fraction.pop_back();
  if (fraction.size() > places) {
    error = "more than " + std::to_string(places) + " decimal places";
    return false;
  }
  fraction.resize(places, '0');
  // Leading zeros are removed; an all-zero whole part becomes empty.
  whole.erase(0, whole.find_first_not_of('0'));
  const std::string digits = whole + fraction;
  // One nibble of the size bytes is the sign, which leaves 2 * size - 1 digits.
  const std::size_t capacity = size == 0 ? 0 : 2 * std::size_t(size) - 1;
  if (digits.size() > capacity) {
    error = "more digits than the field holds (" + std::to_string(capacity) + ")";
    return false;
  }
  std::string nibbles(capacity - digits.size(), '0');
  nibbles += digits;
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  std::memset(at, 0, size);
  // Digits are right aligned. Size 3, places 2 and "-12.5" give digits 1250, nibbles 01250 and
  // bytes 00 12 50, which become 10 12 50 once the sign is set.
  for (std::size_t n = 0; n < capacity; ++n) {
    // Nibble n + 1 of the field: the first byte's high nibble is the sign.
    const std::size_t position = n + 1;
    const uint8_t digit = uint8_t(nibbles[n] - '0');
    at[position / 2] |= position % 2 == 0 ? uint8_t(digit << 4) : digit;
  }
  // A negative zero is stored as positive.
  if (negative && !zero && size > 0) at[0] |= 0x10;
  return true;
}

bool text(const StoredField& field, uint8_t* at, const std::string& utf8, bool oem, std::string& error) {
  const uint32_t size = field.elementSize();
  const std::optional<std::string> stored = storedText(utf8, oem);
  if (!stored) {
    error = std::string("holds a character ") + (oem ? "code page 437" : "Windows-1252") + " cannot hold";
    return false;
  }
  // A PSTRING keeps its first byte for the length, so size 10 holds 9 characters, and never more
  // than 255.
  const std::size_t room = field.type == kTypePString ? std::min<std::size_t>(size == 0 ? 0 : size - 1, 255) : size;
  if (stored->size() > room) {
    error = "longer than the " + std::to_string(room) + " characters the field holds";
    return false;
  }
  // PSTRING and STRING pad with spaces, CSTRING with zero bytes.
  if (field.type == kTypePString) {
    std::memset(at, ' ', size);
    if (size > 0) at[0] = uint8_t(stored->size());
    std::memcpy(at + 1, stored->data(), stored->size());
  } else {
    std::memset(at, field.type == kTypeCString ? 0 : ' ', size);
    std::memcpy(at, stored->data(), stored->size());
  }
  return true;
}

}  // namespace

// The element size comes from the field, and `at` must have that many bytes.
bool storeFieldValue(const StoredField& field, uint8_t* at, const std::optional<std::string>& given, bool oem,
                     std::string& error) {
  const uint32_t size = field.elementSize();
  const bool isText = field.type == kTypeString || field.type == kTypeCString || field.type == kTypePString;
  // Text types take a null as the empty string and never reach the zeroing below.
  if (isText) return text(field, at, given.value_or(""), oem, error);
  std::memset(at, 0, size);
  if (!given || given->empty()) return true;  // null: zero, the empty date
  const std::string& value = *given;
  int64_t n = 0;
  // When the element is narrower than the type's natural width, the case breaks out to the
  // raw-bytes form below instead of writing past it.
  auto needs = [&](uint32_t bytes) { return size >= bytes; };
  switch (field.type) {
    case kTypeByte:
      if (!needs(1)) break;
      if (!integer(value, 0, 255, n, error)) return false;
      at[0] = uint8_t(n);
      return true;
    case kTypeShort:
      if (!needs(2)) break;
      if (!integer(value, INT16_MIN, INT16_MAX, n, error)) return false;
      put<int16_t>(at, int16_t(n));
      return true;
    case kTypeUShort:
      if (!needs(2)) break;
      if (!integer(value, 0, UINT16_MAX, n, error)) return false;
      put<uint16_t>(at, uint16_t(n));
      return true;
    case kTypeLong:
      if (!needs(4)) break;
      if (!integer(value, INT32_MIN, INT32_MAX, n, error)) return false;
      put<int32_t>(at, int32_t(n));
      return true;
    case kTypeULong:
      if (!needs(4)) break;
      if (!integer(value, 0, UINT32_MAX, n, error)) return false;
      put<uint32_t>(at, uint32_t(n));
      return true;
    case kTypeSReal: {
      if (!needs(4)) break;
      float x = 0;
      if (!parseAll(value, x)) {
        error = "not a number a SREAL holds";
        return false;
      }
      put<float>(at, x);
      return true;
    }
    case kTypeReal: {
      if (!needs(8)) break;
      double x = 0;
      if (!parseAll(value, x)) {
        error = "not a number a REAL holds";
        return false;
      }
      put<double>(at, x);
      return true;
    }
    case kTypeDate:
      if (!needs(4)) break;
      return date(value, at, error);
    case kTypeTime:
      if (!needs(4)) break;
      return time(value, at, error);
    // DECIMAL takes its width from the element, not from a fixed size.
    case kTypeDecimal: return decimal(value, at, size, field.places, error);
    default: break;
  }
  // Every other type, and any element narrower than its type, takes raw bytes whose count must
  // equal the element size exactly.
  const std::optional<std::string> bytes = fromBytesText(value);
  if (!bytes || bytes->size() != size) {
    error = std::string(isBackslashHex(value) ? "not \\x and the hexadecimal digits" : "not base64") + " of " +
            std::to_string(size) + " bytes";
    return false;
  }
  std::memcpy(at, bytes->data(), size);
  return true;
}

// A null gives empty content. BLOBs and BINARY memos take raw bytes; text memos are converted to
// the stored code page.
bool memoContent(const StoredMemo& memo, const std::optional<std::string>& given, bool oem, std::string& out,
                 std::string& error) {
  const std::string value = given.value_or("");
  if (memo.blob() || memo.binary()) {
    const std::optional<std::string> bytes = fromBytesText(value);
    if (!bytes) {
      error = isBackslashHex(value) ? "not \\x and hexadecimal digits" : "not base64";
      return false;
    }
    out = *bytes;
  } else {
    const std::optional<std::string> stored = storedText(value, oem);
    if (!stored) {
      error = std::string("holds a character ") + (oem ? "code page 437" : "Windows-1252") + " cannot hold";
      return false;
    }
    out = *stored;
  }
  // The size limit holds for text and BINARY memos; a BLOB takes any length.
  if (!memo.blob() && out.size() > memo.size) {
    error = "longer than the memo's " + std::to_string(memo.size) + " bytes";
    return false;
  }
  return true;
}

}  // namespace kestrand::kst

/*
 * Formats a record for the activity log: each memo's label with its trimmed buffer as hex, then
 * one labelled line per field showing its first element by type. Each read is bounded by the
 * element size and the record length. Multi-byte values are copied out with memcpy in host byte
 * order, so field offsets need not be aligned.
 */
#include "driver/record_dump.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "driver/declared_entry.h"
#include "driver/log_text.h"
#include "filelayer/field_types.h"
#include "runtime/number_text.h"
#include "runtime/picture_text.h"

namespace kestrand {

namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

template <typename... Args>
std::string formatted(const char* format, Args... args) {
  // snprintf stops at 127 characters plus the NUL, so a longer result comes back cut short.
  char text[128];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// The bytes a value of the type needs; 0 for the types read at any size.
std::size_t bytesOfType(uint8_t type) {
  switch (type) {
    case kTypeByte: return 1;
    case kTypeShort:
    case kTypeUShort: return 2;
    case kTypeDate:
    case kTypeTime:
    case kTypeLong:
    case kTypeULong:
    case kTypeSReal: return 4;
    case kTypeReal:
    case kTypeBFloat8: return 8;
    default: return 0;
  }
}

template <typename T>
T valueAt(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

std::string dateText(const uint8_t* at) {
  const unsigned day = at[0];
  const unsigned month = at[1];
  // Day is in byte 0, month in byte 1, and the year is 16 bits in bytes 2-3; the raw 32-bit value
  // is printed as well. Day 5, month 3 prints "05 Mar <year> (<raw>)". The day is not checked
  // against the month's length.
  const unsigned year = valueAt<uint16_t>(at + 2);
  const long raw = valueAt<int32_t>(at);
  if (day >= 1 && day <= 31 && month >= 1 && month <= 12) {
    return formatted("%02d %s %d (%ld)", int(day), kMonths[month - 1], int(year), raw);
  }
  return formatted("Invalid date (%ld)", raw);
}

std::string timeText(const uint8_t* at) {
  const int hundredths = at[0];
  const int seconds = at[1];
  const int minutes = at[2];
  const int hours = at[3];
  const long raw = valueAt<int32_t>(at);
  // Hundredths are printed unchecked. Hours 13, minutes 5, seconds 9, hundredths 7 give
  // "13:05:09.07 (<raw>)".
  if (seconds <= 59 && minutes <= 59 && hours <= 23) {
    return formatted("%02d:%02d:%02d.%02d (%ld)", hours, minutes, seconds, hundredths, raw);
  }
  return formatted("Invalid time (%ld)", raw);
}

// The text a text field holds: a STRING or CSTRING up to its first NUL (the whole
// element when it has none), a PSTRING as many characters as its length byte says
// that its element holds.
std::string_view heldText(uint8_t type, const uint8_t* at, std::size_t size) {
  const char* chars = reinterpret_cast<const char*>(at);
  if (type == kTypePString) {
    if (size == 0) return {};
    std::size_t length = at[0];
    // The length byte is clipped to the element: a size of 10 with a length byte of 200 yields 9
    // characters.
    if (length > size - 1) length = size - 1;
    return std::string_view(chars + 1, length);
  }
  std::string_view whole(chars, size);
  // With no NUL, find returns npos and substr(0, npos) keeps the whole element.
  return whole.substr(0, whole.find('\0'));
}

std::string quotedText(const FieldDescriptor& field, const uint8_t* at, std::size_t size) {
  std::string_view held = heldText(field.type, at, size);
  // A picture reformats the held text; without one it is shown as stored.
  std::string value = field.picture.empty() ? std::string(held) : runtime::formatTextPicture(held, field.picture);
  return "'" + value + "'";
}

}  // namespace

std::string hexDump(const uint8_t* bytes, std::size_t length) {
  std::string out;
  for (std::size_t line = 0; line < length; line += 16) {
    // 20 bytes make two lines. The second line has 4 hex bytes, then 12 three-space gaps that keep
    // " | " in its column, then 4 characters. A length of 0 yields only the final CR LF.
    const std::size_t count = length - line < 16 ? length - line : 16;
    std::string text = "  ";
    for (std::size_t i = 0; i < 16; ++i) text += i < count ? formatted("%02X ", unsigned(bytes[line + i])) : "   ";
    text += " | ";
    for (std::size_t i = 0; i < count; ++i) {
      const uint8_t b = bytes[line + i];
      text += b >= 32 && b <= 126 ? static_cast<char>(b) : '.';
    }
    text += "\r\n";
    out += text;
  }
  out += "\r\n";
  return out;
}

std::string fieldValueText(const DriverContext& ctx, const FieldDescriptor& field) {
  // elementCount is rejected at 0 because it is the divisor on the next line.
  if (field.elementCount == 0 || ctx.recordBuffer == nullptr) return {};
  // Only the first element is shown: a field of 3 elements in 12 bytes shows bytes 0-3.
  const std::size_t element = field.size / field.elementCount;
  // Widened to 64 bits so that offset + element cannot wrap around and pass the check.
  if (uint64_t{field.offset} + element > ctx.recordLength) return {};
  if (element < bytesOfType(field.type)) return {};
  const uint8_t* at = ctx.recordBuffer + field.offset;
  switch (field.type) {
    case kTypeByte: return formatted("%02XH", unsigned(at[0]));
    case kTypeShort: return formatted("%d", int(valueAt<int16_t>(at)));
    case kTypeUShort: return formatted("%u", unsigned(valueAt<uint16_t>(at)));
    case kTypeDate: return dateText(at);
    case kTypeTime: return timeText(at);
    case kTypeLong: return formatted("%ld", long(valueAt<int32_t>(at)));
    case kTypeULong: return formatted("%lu", static_cast<unsigned long>(valueAt<uint32_t>(at)));
    case kTypeSReal: return formatted("%f", double(valueAt<float>(at)));
    case kTypeReal: return runtime::realText(valueAt<double>(at));
    case kTypeBFloat8: return runtime::realText(runtime::bfloat8Value(at));
    // Decimal forms get the whole element length and the field's decimal places.
    case kTypeDecimal: return runtime::decimalText(at, element, decimalPlacesOf(ctx, field));
    case kTypePDecimal: return runtime::packedDecimalText(at, element, decimalPlacesOf(ctx, field));
    case kTypeString:
    case kTypeCString:
    case kTypePString: return quotedText(field, at, element);
    default: return {};
  }
}

std::string fieldLine(const DriverContext& ctx, const FieldDescriptor& field) {
  if (field.type == kTypeGroup) return "\r\n";
  std::string line;
  putPiece(line, "  " + leftAligned(field.label, 18) + ": ");
  putPiece(line, fieldValueText(ctx, field));
  line += "\r\n";
  return line;
}

std::string dumpRecord(const DriverContext& ctx) {
  std::string out;
  for (const std::unique_ptr<MemoDescriptor>& memo : ctx.memos) {
    putPiece(out, "  " + padAtLeastOne(memo->label, 18));
    out += "\r\n";
    // Only what the memo's own buffer holds: a BLOB or an empty memo has none.
    const uint8_t blank = memo->isBinary() && !memo->isBlob() ? 0 : ' ';
    // Trailing blanks are trimmed: zero bytes for a binary memo that is not a BLOB, spaces
    // otherwise. A buffer made only of blanks prints just the label line.
    std::size_t used = memo->buffer.size();
    while (used > 0 && memo->buffer[used - 1] == blank) --used;
    if (used > 0) out += hexDump(memo->buffer.data(), used);
  }
  // Fields follow all memos, in the context's field order.
  for (const FieldDescriptor& field : ctx.fields) out += fieldLine(ctx, field);
  out += "\r\n";
  return out;
}

}  // namespace kestrand

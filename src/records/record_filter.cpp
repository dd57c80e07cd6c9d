/*
 * Connects record filters to a record image. compileRecordFilter resolves the filter's field names
 * to field indexes, ignoring case. RecordFilterFields::value reads field n out of the image as a
 * number or as text for the filter. Numeric fields are copied out with memcpy and widened to
 * double, and packed decimals are rebuilt digit by digit. An unknown field number, or a field
 * reaching past the record length, gives a default-constructed value.
 */
#include "records/record_filter.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "filelayer/field_types.h"

namespace kestrand {

namespace {

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

template <typename T>
double numberAt(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return double(value);
}

// Packed decimal: the sign in the first byte's high nibble, then the digits.
double decimalAt(const uint8_t* at, uint32_t size, uint8_t places) {
  // Nibble 0 holds the sign, so digits start at nibble 1. Two bytes 0x01 0x23 with 1 decimal place
  // give digits 1, 2, 3, which is 123 and then 12.3.
  double value = 0;
  for (uint32_t nibble = 1; nibble < size * 2; ++nibble) {
    const uint8_t byte = at[nibble / 2];
    value = value * 10 + ((nibble % 2) != 0 ? (byte & 0x0F) : (byte >> 4));
  }
  value /= std::pow(10.0, places);
  // Any nonzero sign nibble makes the value negative.
  return (at[0] >> 4) != 0 ? -value : value;
}

}  // namespace

const FieldDescriptor* fieldNamed(const DriverContext& ctx, std::string_view name) {
  for (const FieldDescriptor& field : ctx.fields)
    if (!name.empty() && sameName(field.name, name)) return &field;
  return nullptr;
}

std::unique_ptr<runtime::FilterExpression> compileRecordFilter(const DriverContext& ctx, std::string_view text) {
  return runtime::FilterExpression::compile(text, [&ctx](std::string_view name) {
    const FieldDescriptor* field = fieldNamed(ctx, name);
    // Unknown names map to -1, which value() answers with a default value.
    return field != nullptr ? int(field->index) : -1;
  });
}

runtime::FilterValue RecordFilterFields::value(int number) const {
  runtime::FilterValue value;
  if (number < 0 || std::size_t(number) >= ctx_.fields.size()) return value;
  const FieldDescriptor& field = ctx_.fields[std::size_t(number)];
  // Widened to 64 bits so offset plus size cannot wrap before it is compared.
  if (uint64_t(field.offset) + field.size > ctx_.recordLength) return value;
  const uint8_t* at = image_ + field.offset;
  switch (field.type) {
    case kTypeByte: value.number = at[0]; return value;
    case kTypeShort: value.number = numberAt<int16_t>(at); return value;
    case kTypeUShort: value.number = numberAt<uint16_t>(at); return value;
    case kTypeDate: case kTypeTime: case kTypeLong: value.number = numberAt<int32_t>(at); return value;
    case kTypeULong: value.number = numberAt<uint32_t>(at); return value;
    case kTypeSReal: value.number = numberAt<float>(at); return value;
    case kTypeReal: value.number = numberAt<double>(at); return value;
    case kTypeDecimal: value.number = decimalAt(at, field.size, field.decimalPlaces); return value;
    default: break;
  }
  value.isText = true;
  const char* text = reinterpret_cast<const char*>(at);
  if (field.type == kTypeCString) {
    // A C string ends at its first zero byte or at the field's size, whichever comes first.
    value.text.assign(text, strnlen(text, field.size));
  } else if (field.type == kTypePString && field.size > 0) {
    // The first byte is the length, capped at the size less that byte. With size 10 and a length
    // byte of 200, the text is 9 characters.
    value.text.assign(text + 1, std::min<uint32_t>(at[0], field.size - 1));
  } else {
    value.text.assign(text, field.size);
  }
  return value;
}

}  // namespace kestrand

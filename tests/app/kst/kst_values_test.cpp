// How kst turns stored values into exported ones, and finds the groups of a stored
// definition: the cases where a wrong value could slip out.
#include <gtest/gtest.h>

#include <cstring>

#include "app/kst/byte_text.h"
#include "app/kst/field_values.h"
#include "app/kst/table_definition.h"
#include "filelayer/field_types.h"

namespace kestrand::kst {
namespace {

// Builds a bare field of the given type and size. Only decimals get decimalBytes, set to the whole
// size; every other type gets 0.
StoredField scalar(uint8_t type, uint32_t size, uint8_t places = 0) {
  StoredField field;
  field.type = type;
  field.size = size;
  field.places = places;
  field.decimalBytes = type == kTypeDecimal ? uint8_t(size) : 0;
  return field;
}

// Lays out day, month, then the year as two little-endian bytes: 2024 is 0x07E8, so bytes E8 07.
Value dateValue(unsigned day, unsigned month, unsigned year) {
  const uint8_t bytes[4] = {uint8_t(day), uint8_t(month), uint8_t(year), uint8_t(year >> 8)};
  return fieldValue(scalar(kTypeDate, 4), bytes, false);
}

// Valid dates come out as ISO text, year 1 and years before 1900 included. All zeros is the empty
// date, null with no problem. Any impossible date, such as 29 February 1900 (not a leap year), is
// null with a reason.
TEST(KstValues, DatesAreIsoOrNullWithAReasonNeverWrong) {
  struct Case {
    unsigned day, month, year;
    const char* text;  // null: exported as null
    bool problem;
  };
  const Case cases[] = {
      {4, 7, 1850, "1850-07-04", false},  // before 1900
      {29, 2, 2024, "2024-02-29", false},
      {31, 12, 9999, "9999-12-31", false},
      {1, 1, 1, "0001-01-01", false},
      {0, 0, 0, nullptr, false},  // the empty date
      {29, 2, 1900, nullptr, true},
      {30, 2, 2020, nullptr, true},
      {31, 4, 2020, nullptr, true},
      {1, 13, 2020, nullptr, true},
      {0, 1, 2020, nullptr, true},
      {1, 1, 0, nullptr, true},
      {1, 1, 10000, nullptr, true},
  };
  for (const Case& c : cases) {
    const Value value = dateValue(c.day, c.month, c.year);
    if (c.text != nullptr) {
      EXPECT_EQ(value.kind, ValueKind::date) << c.text;
      EXPECT_EQ(value.text, c.text);
    } else {
      EXPECT_EQ(value.kind, ValueKind::null) << c.day << "/" << c.month << "/" << c.year;
    }
    // A problem is reported exactly in the cases marked, so the empty date's null is not taken for
    // a fault.
    EXPECT_EQ(!value.problem.empty(), c.problem) << c.day << "/" << c.month << "/" << c.year;
  }
}

TEST(KstValues, TimesDecimalsAndRealsAreExact) {
  struct Case {
    StoredField field;
    std::vector<uint8_t> bytes;
    ValueKind kind;
    std::string text;
  };
  // Copies the double's bytes in host order, as a stored REAL would hold them.
  auto real = [](double x) {
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &x, 8);
    return bytes;
  };
  // Times read hundredths, seconds, minutes, hours, in that order. Decimals pack two digits a
  // byte, and a leading nibble of F marks a negative. So 01 23 45 with two places is 123.45, and
  // F0 00 05 is -0.05. The nine-byte case holds a sign nibble and 17 digits, kept exactly. A
  // nibble of A is no digit, so the value is null.
  const Case cases[] = {
      {scalar(kTypeTime, 4), {99, 59, 59, 23}, ValueKind::time, "23:59:59.99"},
      {scalar(kTypeTime, 4), {0, 60, 0, 0}, ValueKind::null, ""},
      {scalar(kTypeTime, 4), {100, 0, 0, 0}, ValueKind::null, ""},
      {scalar(kTypeDecimal, 3, 2), {0x01, 0x23, 0x45}, ValueKind::decimal, "123.45"},
      {scalar(kTypeDecimal, 3, 2), {0xF0, 0x00, 0x05}, ValueKind::decimal, "-0.05"},
      {scalar(kTypeDecimal, 9, 0), {0x09, 0x87, 0x65, 0x43, 0x21, 0x09, 0x87, 0x65, 0x43}, ValueKind::decimal,
       "98765432109876543"},  // more digits than a double holds
      {scalar(kTypeDecimal, 3, 2), {0x01, 0x2A, 0x45}, ValueKind::null, ""},  // not a digit
      {scalar(kTypeReal, 8), real(0.1), ValueKind::real, "0.1"},
      {scalar(kTypeReal, 8), real(1.0 / 3), ValueKind::real, "0.3333333333333333"},
      {scalar(kTypeULong, 4), {0xFF, 0xFF, 0xFF, 0xFF}, ValueKind::integer, "4294967295"},
      {scalar(kTypeLong, 4), {0x00, 0x00, 0x00, 0x80}, ValueKind::integer, "-2147483648"},
  };
  for (const Case& c : cases) {
    const Value value = fieldValue(c.field, c.bytes.data(), false);
    EXPECT_EQ(value.kind, c.kind) << c.text;
    EXPECT_EQ(value.text, c.text);
    // In these cases a value is null exactly when it carries a problem.
    EXPECT_EQ(value.kind == ValueKind::null, !value.problem.empty()) << c.text;
  }
}

TEST(KstValues, StringsAreHeldAsTheirTypeSaysAndConvertedToUtf8) {
  // A PSTRING's first byte is its length; 9 exceeds the five bytes that follow, so only those five
  // are read.
  const uint8_t pstring[6] = {9, 'a', 'b', 'c', 'd', 'e'};  // a length beyond the field: cut to it
  EXPECT_EQ(fieldValue(scalar(kTypePString, 6), pstring, false).text, "abcde");
  const uint8_t cstring[5] = {'a', 0, 'b', 'c', 0};
  // A CSTRING ends at its first zero byte.
  EXPECT_EQ(fieldValue(scalar(kTypeCString, 5), cstring, false).text, "a");
  const uint8_t string[6] = {'a', ' ', 0xE9, ' ', ' ', ' '};
  // The last flag picks the code page: with true, byte E9 reads as code page 437's theta rather
  // than e acute.
  EXPECT_EQ(fieldValue(scalar(kTypeString, 6), string, false).text, "a \u00e9");
  EXPECT_EQ(fieldValue(scalar(kTypeString, 6), string, true).text, "a \u0398");  // code page 437
  const uint8_t zeroPadded[6] = {'a', 0, 'b', ' ', 0, 0};
  // Trailing spaces and zeros are dropped, but a zero between characters is kept.
  EXPECT_EQ(fieldValue(scalar(kTypeString, 6), zeroPadded, false).text, std::string("a\0b", 3));
  // A binary memo loses its trailing spaces; a blob keeps every byte.
  EXPECT_EQ(memoValue({std::nullopt, "M", 8, kStoredMemoBinary}, std::string("\0\x01 \x20 ", 5), false).text,
            std::string("\0\x01", 2));
  EXPECT_EQ(memoValue({std::nullopt, "B", 0, kStoredMemoBlob}, "ab  ", false).text, "ab  ");
}

// Parents are field indices. G at offset 4, two elements of 14 bytes, makes 7-byte entries
// covering offsets 4 to 10, so B, H and D fall under it, and C, inside H's 6 to 9, under H.
// groupEntries counts everything nested, so G has 4 and H 1. E at 18 (4 + 14) follows G and has no
// parent.
TEST(KstValues, FieldsFindTheirGroupsFromOrderAndOffsets) {
  auto f = [](uint8_t type, uint32_t offset, uint32_t size, uint32_t elements = 1) {
    StoredField field;
    field.type = type;
    field.offset = offset;
    field.size = size;
    field.elements = elements;
    return field;
  };
  // A, G (B, H (C), D), E, with G two elements of 7 bytes: E follows G's 14 bytes.
  std::vector<StoredField> fields = {f(kTypeLong, 0, 4),          f(kTypeGroup, 4, 14, 2), f(kTypeShort, 4, 2),
                                     f(kTypeGroup, 6, 4),         f(kTypeLong, 6, 4),      f(kTypeByte, 10, 1),
                                     f(kTypeLong, 18, 4)};
  placeFieldsInGroups(fields);
  const std::optional<uint32_t> parents[] = {std::nullopt, std::nullopt, 1, 1, 3, 1, std::nullopt};
  const uint32_t entries[] = {0, 4, 0, 1, 0, 0, 0};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i].parent, parents[i]) << i;
    EXPECT_EQ(fields[i].groupEntries, entries[i]) << i;
  }
}

// Base64 pads to a multiple of four with '='. Hex digits come out in upper case, and the backslash
// form prefixes them with \x.
TEST(KstValues, Base64AndHex) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\0\xff", 2), "AP8="}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base64(bytes), text);
  EXPECT_EQ(hexDigits(std::string("\0\x1f\xa0", 3)), "001FA0");
  EXPECT_EQ(backslashHex(std::string("\0\x1f\xa0", 3)), "\\x001FA0");
}

// Reading back accepts padded base64 or \x hex in either letter case. An odd digit count, a
// non-hex digit, an upper-case X or base64 without its padding gives nullopt. "\\x" and "" both
// give no bytes.
TEST(KstValues, BytesReadBackFromEitherForm) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"AP8=", std::string("\0\xff", 2)}, {"\\x00FF", std::string("\0\xff", 2)}, {"\\x00ff", std::string("\0\xff", 2)},
      {"\\x", ""},  {"", ""},  {"\\x0", std::nullopt},  {"\\x0g", std::nullopt},  {"\\X00", std::nullopt},
      {"AP8", std::nullopt}};
  for (const auto& [text, bytes] : cases) EXPECT_EQ(fromBytesText(text), bytes) << text;
}

}  // namespace
}  // namespace kestrand::kst

/*
 * Tests convertImage, which rewrites the string fields of a record image in place, towards the OEM
 * code page or back, as a list of field descriptors directs. field builds a descriptor, and
 * converted runs the conversion on a copy of an image. The cases cover plain, NUL-ended and
 * length-counted strings, fields that overlay others, groups, numbers, counts that overrun their
 * field, and arrays whose elements are each a string.
 */
#include "records/convert_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filelayer/field_types.h"

namespace kestrand {
namespace {

using namespace std::string_literals;

FieldDescriptor field(uint8_t type, uint32_t offset, uint32_t size, uint32_t over = 0, uint32_t elements = 1) {
  FieldDescriptor f;
  f.type = type;
  f.offset = offset;
  f.size = size;
  f.over = over;
  f.elementCount = elements;
  // Each element's string length is the field size divided by the element count. For example,
  // field(kTypeCString, 0, 8, 0, 2) gives two strings of 4 bytes each.
  if (type == kTypeString || type == kTypeCString || type == kTypePString) f.stringLength = size / elements;
  return f;
}

std::string converted(const std::vector<FieldDescriptor>& fields, std::string image, bool towardsOem) {
  // The image is taken by value, so the caller's string is left as it was.
  convertImage(fields, reinterpret_cast<uint8_t*>(image.data()), towardsOem);
  return image;
}

TEST(ConvertImage, StringsGoToOemAndBackEachFieldOnce) {
  const std::vector<FieldDescriptor> fields = {
      field(kTypeString, 0, 6),          // Café
      field(kTypeString, 0, 6, 1),       // over the first: not converted again
      field(kTypeCString, 6, 6),         // Müll, then a NUL and what follows it
      field(kTypePString, 12, 6),        // 3 characters counted, 2 beyond the count
      field(kTypeLong, 18, 4),           // a number
      field(kTypeGroup, 22, 4),          // converted through its member only
      field(kTypeString, 22, 4),
  };
  // Trace: 0xE9 at byte 3 becomes 0x82. The C string stops at its NUL at byte 10, so 0xE9 at byte
  // 11 stays. The count 3 at byte 12 converts only the next three bytes. The long at 18..21 is
  // untouched. Bytes 22..25 change through the string member. The s suffix keeps the embedded NUL.
  const std::string ansi =
      "Caf\xE9  " "M\xFCll\0\xE9" "\x03\xF1o\xF1\xE9\xE9" "\xE9\xE9\xE9\xE9" "\xC4\xD6\xDC!"s;
  const std::string oem =
      "Caf\x82  " "M\x81ll\0\xE9" "\x03\xA4o\xA4\xE9\xE9" "\xE9\xE9\xE9\xE9" "\x8E\x99\x9A!"s;
  EXPECT_EQ(converted(fields, ansi, true), oem);
  // Converting back yields the original bytes, so every mapping used here has an inverse.
  EXPECT_EQ(converted(fields, oem, false), ansi);
}

TEST(ConvertImage, AnOverlongPStringLengthStaysInsideItsField) {
  const std::vector<FieldDescriptor> fields = {field(kTypePString, 0, 4), field(kTypeByte, 4, 1)};
  // Counts of 4, 200 and 255 all exceed the 3 data bytes. Conversion stops at the field's end, so
  // the byte at offset 4 stays 0xE9.
  for (char length : {'\x04', '\xC8', '\xFF'}) {
    const std::string ansi = std::string(1, length) + "\xE9\xFC\xC4" "\xE9"s;
    EXPECT_EQ(converted(fields, ansi, true), std::string(1, length) + "\x82\x81\x8E" "\xE9"s) << int(length);
  }
}

TEST(ConvertImage, EachElementOfAnArrayIsAStringOfItsOwn) {
  // Each 4-byte element stops at its own NUL: the first after one byte, the second after two.
  const std::vector<FieldDescriptor> cstrings = {field(kTypeCString, 0, 8, 0, 2)};
  EXPECT_EQ(converted(cstrings, "\xE9\0\xE9\xE9" "\xFC\xFC\0\xE9"s, true), "\x82\0\xE9\xE9" "\x81\x81\0\xE9"s);
  // Each 3-byte element carries its own count byte. The first element's 0xFF is clipped to the two
  // bytes of that element.
  const std::vector<FieldDescriptor> pstrings = {field(kTypePString, 0, 6, 0, 2)};
  // The second length byte, 0xE9, is a number even where the first count overreaches.
  EXPECT_EQ(converted(pstrings, "\xFF\xE9\xE9" "\xE9\xE9\xE9"s, true), "\xFF\x82\x82" "\xE9\x82\x82"s);
}

}  // namespace
}  // namespace kestrand

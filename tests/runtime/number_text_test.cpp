/*
 * Checks the text and value conversions of stored numbers. Reals go through realText, and decimals
 * are read from their bytes with a given count of places. Packed decimals carry their sign last,
 * and eight-byte binary floats go through bfloat8Value.
 */
#include "runtime/number_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrand::runtime {
namespace {

TEST(NumberTextTest, Reals) {
  EXPECT_EQ(realText(3.25), "3.25");
  EXPECT_EQ(realText(-0.1), "-0.1");
  // Large magnitudes switch to exponent form, though the twelve-digit whole number below still
  // prints in full.
  EXPECT_EQ(realText(1e20), "1e+20");
  EXPECT_EQ(realText(123456789012.0), "123456789012");
}

TEST(NumberTextTest, Decimals) {
  const struct {
    std::vector<uint8_t> bytes;
    unsigned places;
    const char* text;
  } cases[] = {
      {{0x00, 0x12, 0x50}, 2, "12.50"},
      {{0xF0, 0x12, 0x50}, 2, "-12.50"},
      {{0x00, 0x00, 0x05}, 2, "0.05"},
      {{0xF0, 0x00, 0x00}, 2, "0.00"},   // zero has no sign
      {{0x01, 0x23}, 0, "123"},
      {{0x00, 0x07}, 3, "0.007"},        // places beyond the digits
      {{0x0A, 0x00}, 0, "?00"},          // a nibble that is no digit
      {{0x09}, 1, "0.9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // decimalText takes the bytes, their length and the places after the point.
    EXPECT_EQ(decimalText(c.bytes.data(), c.bytes.size(), c.places), c.text);
  }
}

TEST(NumberTextTest, PackedDecimalsCarryTheSignLast) {
  const uint8_t positive[] = {0x01, 0x25, 0x0C};
  const uint8_t negative[] = {0x01, 0x25, 0x0D};
  EXPECT_EQ(packedDecimalText(positive, 3, 2), "12.50");
  EXPECT_EQ(packedDecimalText(negative, 3, 2), "-12.50");
}

TEST(NumberTextTest, BinaryFloats) {
  const uint8_t one[8] = {0, 0, 0, 0, 0, 0, 0x00, 0x81};
  const uint8_t minusTen[8] = {0, 0, 0, 0, 0, 0, 0xA0, 0x84};
  const uint8_t zero[8] = {1, 2, 3, 4, 5, 6, 7, 0};
  const uint8_t half[8] = {0, 0, 0, 0, 0, 0, 0x00, 0x80};
  EXPECT_EQ(bfloat8Value(one), 1.0);
  EXPECT_EQ(bfloat8Value(minusTen), -10.0);
  // A last byte of zero gives 0.0 whatever the other seven bytes hold.
  EXPECT_EQ(bfloat8Value(zero), 0.0);
  EXPECT_EQ(bfloat8Value(half), 0.5);
}

}  // namespace
}  // namespace kestrand::runtime

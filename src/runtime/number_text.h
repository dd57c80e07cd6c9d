// The runtime's conversion of stored numbers to text, where the record dump shows
// them: REAL, the packed decimals and the 8-byte Microsoft binary floating point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrand::runtime {

// A REAL (IEEE double): up to 15 significant digits, no trailing zeros.
std::string realText(double value);

// A DECIMAL of `size` bytes: the sign in the first byte's high nibble (any nonzero
// nibble is negative), then 2 * size - 1 digits; `places` of them after the point.
std::string decimalText(const uint8_t* bytes, std::size_t size, unsigned places);

// A PDECIMAL of `size` bytes: 2 * size - 1 digits, then the sign in the last byte's
// low nibble (0xB and 0xD are negative).
std::string packedDecimalText(const uint8_t* bytes, std::size_t size, unsigned places);

// The value of an 8-byte BFLOAT (Microsoft binary format): exponent in the last byte
// (0 is zero, bias 128 for a mantissa of 0.1xxx in binary), sign in the top bit of the
// byte before it, the mantissa below.
double bfloat8Value(const uint8_t bytes[8]);

}  // namespace kestrand::runtime

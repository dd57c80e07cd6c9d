/*
 * Maps Windows-1252 bytes to and from code points, and converts whole strings between that set and
 * UTF-8. Bytes outside 0x80..0x9F stand for the code point of the same value; that block is looked
 * up in kHighBlock in both directions. utf8From1252 uses one SingleByteToUtf8 table built from
 * codePointOf1252 on first use. utf8To1252 decodes and maps one code point at a time and fails the
 * whole string on the first malformed sequence or character with no byte in this set.
 */
#include "platform/windows_1252.h"

#include <cstdint>

#include "platform/utf8_text.h"

namespace kestrand::platform {

namespace {
// 0x80..0x9F, the only block where Windows-1252 differs from Latin-1.
constexpr char32_t kHighBlock[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

}  // namespace

char32_t codePointOf1252(unsigned char byte) {
  // The byte indexes the block from its start: byte 0x85 reads kHighBlock[5].
  if (byte >= 0x80 && byte < 0xA0) return kHighBlock[byte - 0x80];
  return byte;
}

std::optional<unsigned char> byteOf1252(char32_t codePoint) {
  // A code point in 0x80..0x9F is not passed through; it maps to a byte only when the block lists
  // it.
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<unsigned char>(codePoint);
  for (unsigned i = 0; i < 32; ++i) {
    if (kHighBlock[i] == codePoint) return static_cast<unsigned char>(0x80 + i);
  }
  return std::nullopt;
}

bool isUtf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Since decodeUtf8 leaves pos unchanged on failure, returning at once is what ends the loop;
    // empty text counts as UTF-8.
    if (!decodeUtf8(text, pos)) return false;
  }
  return true;
}

std::string utf8From1252(std::string_view text) {
  // The function-local static is built once, on first call, and its initialization is thread-safe
  // in C++11 and later.
  static const SingleByteToUtf8 conversion(codePointOf1252);
  return conversion.convert(text);
}

std::optional<std::string> utf8To1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::optional<char32_t> cp = decodeUtf8(text, pos);
    // Any failure discards the partial output, so the caller gets either the whole string or
    // nothing.
    if (!cp) return std::nullopt;
    std::optional<unsigned char> byte = byteOf1252(*cp);
    if (!byte) return std::nullopt;
    out += static_cast<char>(*byte);
  }
  return out;
}

}  // namespace kestrand::platform

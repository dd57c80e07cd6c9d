/*
 * Checks the conversion between the ANSI and OEM character sets, using the C library's iconv with
 * CP1252 and CP437 as an independent reference. The single-byte functions oemFromAnsi and
 * ansiFromOem are compared byte by byte with iconv and with tables of look-alike substitutes. The
 * in-place buffer functions ansiToOem and oemToAnsi are reached through toOem and toAnsi, which
 * take the string by value, convert that copy and return it.
 */
#include "platform/oem_charset.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

namespace kestrand::platform {
namespace {

using namespace std::string_literals;

// One byte through the C library's converter, as an independent reference; none when
// the target set cannot hold the character.
std::optional<uint8_t> referenceByte(const char* to, const char* from, uint8_t byte) {
  iconv_t cd = ::iconv_open(to, from);
  // iconv_open signals failure with (iconv_t)-1. Here that means the converter is missing, and
  // there is no reference byte.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* inPtr = in;
  char* outPtr = out;
  std::size_t inLeft = 1, outLeft = sizeof out;
  std::size_t rc = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  ::iconv_close(cd);
  // A byte counts as convertible only when iconv succeeds and writes exactly one output byte. A
  // failure or a longer result gives no reference.
  if (rc == static_cast<std::size_t>(-1) || sizeof out - outLeft != 1) return std::nullopt;
  return static_cast<uint8_t>(out[0]);
}

std::string toOem(std::string text) {
  ansiToOem(reinterpret_cast<uint8_t*>(text.data()), text.size());
  return text;
}

std::string toAnsi(std::string text) {
  oemToAnsi(reinterpret_cast<uint8_t*>(text.data()), text.size());
  return text;
}

TEST(OemCharset, CharactersOfBothSetsMapAsTheReferenceAndComeBack) {
  // Without the CP437 converter, every reference would be empty and the loop would check nothing,
  // so the test stops here.
  ASSERT_TRUE(referenceByte("CP437", "CP1252", 'A').has_value()) << "no CP437 converter in the C library";
  int shared = 0;
  for (int b = 0; b < 256; ++b) {
    const auto ansi = static_cast<uint8_t>(b);
    if (std::optional<uint8_t> oem = referenceByte("CP437", "CP1252", ansi)) {
      ++shared;
      EXPECT_EQ(oemFromAnsi(ansi), *oem) << "ANSI byte " << b;
      EXPECT_EQ(ansiFromOem(*oem), ansi) << "ANSI byte " << b;
    }
    const auto oem = static_cast<uint8_t>(b);
    if (std::optional<uint8_t> back = referenceByte("CP1252", "CP437", oem)) {
      EXPECT_EQ(ansiFromOem(oem), *back) << "OEM byte " << b;
    }
  }
  // More than 168 of the 256 ANSI bytes must have a reference, so that the comparison covers more
  // than ASCII.
  EXPECT_GT(shared, 128 + 40);  // ASCII and the shared accented letters and signs
}

TEST(OemCharset, CharactersTheOtherSetLacksBecomeTheirLookAlike) {
  struct Case {
    uint8_t from;
    uint8_t to;
    const char* what;
  };
  const Case toOemCases[] = {
      {0xC0, 'A', "A grave"},       {0xD5, 'O', "O tilde"},       {0x8A, 'S', "S caron"},
      {0x9C, 'o', "oe ligature"},   {0x93, '"', "left double quote"}, {0x96, '-', "en dash"},
      {0x95, 0xF9, "bullet"},       {0x80, '?', "euro sign"},     {0xA7, '?', "section sign"},
      {0x81, '?', "undefined"},
  };
  // These bytes have no exact counterpart in the other set. Each must map to the listed look-alike
  // byte or to '?'.
  for (const Case& c : toOemCases) EXPECT_EQ(oemFromAnsi(c.from), c.to) << c.what;
  const Case toAnsiCases[] = {
      {0xC5, '+', "box cross"},  {0xDA, '+', "box corner"}, {0xC4, '-', "box horizontal"},
      {0xCD, '=', "double horizontal"}, {0xBA, '|', "double vertical"}, {0xB0, '?', "light shade"},
      {0xE2, '?', "capital gamma"}, {0xF9, 0x95, "bullet operator"}, {0xF3, '<', "less or equal"},
      {0xA9, 0xAC, "reversed not"},
  };
  for (const Case& c : toAnsiCases) EXPECT_EQ(ansiFromOem(c.from), c.to) << c.what;
}

TEST(OemCharset, ConversionKeepsTheLengthAndAccentedTextComesBack) {
  // "5\0x" is a separate literal so that \xA3 does not absorb the 5 as another hex digit. The s
  // suffix keeps the NUL and the x after it in the string.
  const std::string ansi = "Caf\xE9 M\xFCller \xC6r\xF8 \xBD \xA3" "5\0x"s;
  const std::string oem = toOem(ansi);
  // Conversion is byte for byte, so the length never changes, even with the embedded NUL.
  ASSERT_EQ(oem.size(), ansi.size());
  EXPECT_EQ(oem, "Caf\x82 M\x81ller \x92ro \xAB \x9C" "5\0x"s);  // ø has no OEM form
  EXPECT_EQ(toAnsi(oem), "Caf\xE9 M\xFCller \xC6ro \xBD \xA3" "5\0x"s);
}

}  // namespace
}  // namespace kestrand::platform

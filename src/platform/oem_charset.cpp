#include "platform/oem_charset.h"

#include <array>
#include <optional>

#include "platform/windows_1252.h"

namespace kestrand::platform {

namespace {

// Code page 437, 0x80..0xFF; below 0x80 it is ASCII (control codes included).
constexpr char32_t kOemHighHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 0xE8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};

struct Substitute {
  char32_t from;
  char32_t to;
};

// The look-alike of a character the other set lacks (box drawings are ruled in
// lookAlike below). Anything not here becomes '?'.
constexpr Substitute kLookAlikes[] = {
    // Letters of Windows-1252 that code page 437 lacks: the plain letter.
    {0x00C0, 'A'}, {0x00C1, 'A'}, {0x00C2, 'A'}, {0x00C3, 'A'}, {0x00C8, 'E'}, {0x00CA, 'E'},
    {0x00CB, 'E'}, {0x00CC, 'I'}, {0x00CD, 'I'}, {0x00CE, 'I'}, {0x00CF, 'I'}, {0x00D0, 'D'},
    {0x00D2, 'O'}, {0x00D3, 'O'}, {0x00D4, 'O'}, {0x00D5, 'O'}, {0x00D8, 'O'}, {0x00D9, 'U'},
    {0x00DA, 'U'}, {0x00DB, 'U'}, {0x00DD, 'Y'}, {0x00E3, 'a'}, {0x00F0, 'd'}, {0x00F5, 'o'},
    {0x00F8, 'o'}, {0x00FD, 'y'}, {0x0160, 'S'}, {0x0161, 's'}, {0x017D, 'Z'}, {0x017E, 'z'},
    {0x0178, 'Y'}, {0x0152, 'O'}, {0x0153, 'o'},
    // Punctuation and signs of Windows-1252: the plain form.
    {0x201A, ','}, {0x201E, '"'}, {0x2026, '.'}, {0x02C6, '^'}, {0x2030, '%'}, {0x2039, '<'},
    {0x203A, '>'}, {0x2018, '\''}, {0x2019, '\''}, {0x201C, '"'}, {0x201D, '"'}, {0x2013, '-'},
    {0x2014, '-'}, {0x02DC, '~'}, {0x00A6, '|'}, {0x00A9, 'c'}, {0x00AD, '-'}, {0x00AE, 'r'},
    {0x00AF, '-'}, {0x00B3, '3'}, {0x00B4, '\''}, {0x00B8, ','}, {0x00B9, '1'}, {0x00D7, 'x'},
    {0x2022, 0x2219},  // bullet -> bullet operator
    // Signs of code page 437 that Windows-1252 lacks.
    {0x2219, 0x2022},  // bullet operator -> bullet
    {0x2310, 0x00AC},  // reversed not sign -> not sign
    {0x20A7, 'P'}, {0x2261, '='}, {0x2264, '<'}, {0x2265, '>'}, {0x2248, '~'}, {0x207F, 'n'},
};

char32_t lookAlike(char32_t cp) {
  if (cp >= 0x2500 && cp <= 0x256C) {  // box drawings
    if (cp == 0x2500) return '-';
    if (cp == 0x2550) return '=';
    if (cp == 0x2502 || cp == 0x2551) return '|';
    return '+';
  }
  for (const Substitute& s : kLookAlikes) {
    if (s.from == cp) return s.to;
  }
  return '?';
}

char32_t codePointOfOem(uint8_t byte) { return byte < 0x80 ? byte : kOemHighHalf[byte - 0x80]; }

std::optional<uint8_t> oemByteOf(char32_t cp) {
  if (cp < 0x80) return static_cast<uint8_t>(cp);
  for (unsigned i = 0; i < 128; ++i) {
    if (kOemHighHalf[i] == cp) return static_cast<uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

struct Conversion {
  std::array<uint8_t, 256> toOem{};
  std::array<uint8_t, 256> toAnsi{};
};

Conversion makeConversion() {
  Conversion c;
  for (unsigned b = 0; b < 256; ++b) {
    const char32_t ansi = codePointOf1252(static_cast<unsigned char>(b));
    c.toOem[b] = oemByteOf(ansi).value_or(oemByteOf(lookAlike(ansi)).value_or('?'));
    const char32_t oem = codePointOfOem(static_cast<uint8_t>(b));
    c.toAnsi[b] = byteOf1252(oem).value_or(byteOf1252(lookAlike(oem)).value_or('?'));
  }
  return c;
}

const Conversion& conversion() {
  static const Conversion c = makeConversion();
  return c;
}

}  // namespace

char32_t codePointOf437(uint8_t oem) { return oem < 0x80 ? char32_t(oem) : kOemHighHalf[oem - 0x80]; }

uint8_t oemFromAnsi(uint8_t ansi) { return conversion().toOem[ansi]; }
uint8_t ansiFromOem(uint8_t oem) { return conversion().toAnsi[oem]; }

void ansiToOem(uint8_t* bytes, std::size_t length) {
  const auto& table = conversion().toOem;
  for (std::size_t i = 0; i < length; ++i) bytes[i] = table[bytes[i]];
}

void oemToAnsi(uint8_t* bytes, std::size_t length) {
  const auto& table = conversion().toAnsi;
  for (std::size_t i = 0; i < length; ++i) bytes[i] = table[bytes[i]];
}

}  // namespace kestrand::platform

// The OEM character set, code page 437, and the conversion between it and the ANSI
// set (Windows-1252) that tables with the OEM attribute store their strings in. The
// conversion works in place, one byte for one byte: a converted text never changes its
// length, so it can be applied to a field of a record image.
//
// A character both sets hold maps to itself exactly, so it survives a round trip
// (ASCII, the accented letters of Western European languages that code page 437 has,
// and signs such as £, ½ and °). A character the other set lacks becomes a fixed
// look-alike there, so that a converted text stays readable and converts the same way
// every time; '?' where there is none:
//   - a letter with an accent, stroke or ligature tail the other set lacks becomes the
//     plain letter (À -> A, Š -> S, ø -> o, Œ -> O);
//   - typographic punctuation becomes its plain form (curly quotes -> ' or ", dashes
//     and soft hyphen -> -, ‹ › -> < >, ellipsis -> .), the bullet • and the bullet
//     operator ∙ stand for each other, ⌐ becomes ¬;
//   - box drawings become + (corners and junctions), - and = (horizontals) or |
//     (verticals); ≤ ≥ ≡ ≈ become < > = ~; superscripts become their digit or letter;
//     signs with a plain counterpart take it (© -> c, ® -> r, × -> x, ‰ -> %, ₧ -> P);
//   - everything else (shades and blocks, the Greek letters, €, ™, §, ¶ and the like)
//     becomes '?'.
// The fallbacks are one-way: such a character does not come back as itself.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrand::platform {

// The Unicode code point of a code-page-437 byte (below 0x80 the byte itself).
char32_t codePointOf437(uint8_t oem);

// The code-page-437 byte of one Windows-1252 byte, and back.
uint8_t oemFromAnsi(uint8_t ansi);
uint8_t ansiFromOem(uint8_t oem);

// In-place conversion of `length` bytes.
void ansiToOem(uint8_t* bytes, std::size_t length);
void oemToAnsi(uint8_t* bytes, std::size_t length);

}  // namespace kestrand::platform

/*
 * Encodes and decodes UTF-8 and converts single-byte text to UTF-8 through a precomputed table.
 * appendUtf8 chooses the 1- to 4-byte form from the code point's range. decodeUtf8 finds the form
 * from the lead byte, checks the continuation bytes, and rejects overlong, surrogate and
 * out-of-range results. SingleByteToUtf8 builds its 256-entry table with appendUtf8 once, at
 * construction; convert copies the leading ASCII run unchanged and translates the rest byte by
 * byte through that table.
 */
#include "platform/utf8_text.h"

#include <cstring>

namespace kestrand::platform {

namespace {

// Length of the ASCII run at the start of the text, eight bytes at a time.
std::size_t asciiPrefix(std::string_view text) {
  // Each byte's top bit: a nonzero AND means some byte in the word is 0x80 or above.
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  std::size_t pos = 0;
  // memcpy loads a word without an alignment requirement; the byte loop that follows finds the
  // exact position inside the word that stopped the scan and also covers the last 0 to 7 bytes.
  for (; pos + 8 <= text.size(); pos += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + pos, 8);
    if (word & kHighBits) break;
  }
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
  return pos;
}

}  // namespace

// For example, U+00E9 takes the two-byte form: 0xC0|(0xE9>>6) gives 0xC3, and 0x80|(0xE9&0x3F)
// gives 0xA9.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  struct Form {
    unsigned char mask;  // lead bits that mark the form
    unsigned char mark;
    std::size_t length;
    char32_t minimum;  // shorter forms are overlong
  };
  // The lead-byte patterns exclude one another, so at most one form matches; continuation bytes
  // 0x80..0xBF and the bytes 0xF8..0xFF match none and are rejected.
  constexpr Form kForms[] = {{0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};
  const Form* form = nullptr;
  for (const Form& f : kForms) {
    if ((lead & f.mask) == f.mark) form = &f;
  }
  if (form == nullptr) return std::nullopt;
  const std::size_t length = form->length;
  const char32_t minimum = form->minimum;
  // Keeps the payload bits below the marker: for 0xC3, 0xC3 & ~0xE0 gives 0x03.
  char32_t cp = lead & static_cast<unsigned char>(~form->mask);
  // A sequence cut off by the end of the text is malformed.
  if (text.size() - pos < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (next & 0x3F);
  }
  // 0xC0 0x80 decodes to 0, which is below 0x80 and so overlong; 0xED 0xA0 0x80 decodes to 0xD800,
  // a surrogate.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  // pos moves only on success, so after a rejection it still points at the rejected lead byte.
  pos += length;
  return cp;
}

SingleByteToUtf8::SingleByteToUtf8(char32_t (*codePoint)(unsigned char)) {
  for (unsigned b = 0; b < 256; ++b) {
    std::string form;
    appendUtf8(form, codePoint(static_cast<unsigned char>(b)));
    // Code points from the Basic Multilingual Plane take at most three bytes, which is exactly the
    // room each table entry has.
    std::memcpy(forms_[b].bytes, form.data(), form.size());
    forms_[b].length = static_cast<uint8_t>(form.size());
  }
}

std::string SingleByteToUtf8::convert(std::string_view text) const {
  const std::size_t plain = asciiPrefix(text);
  // Text that is all ASCII is returned as a plain copy, without touching the table.
  if (plain == text.size()) return std::string(text);
  // Written through a pointer into room for the longest result, then cut to length.
  std::string out(plain + (text.size() - plain) * 3, '\0');
  std::memcpy(out.data(), text.data(), plain);
  char* to = out.data() + plain;
  for (std::size_t i = plain; i < text.size(); ++i) {
    const Form& form = forms_[static_cast<unsigned char>(text[i])];
    std::memcpy(to, form.bytes, 3);  // the bytes past its length are overwritten or cut off
    // Advancing by the form's real length lets the next form's copy land right after this one.
    to += form.length;
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  return out;
}

}  // namespace kestrand::platform

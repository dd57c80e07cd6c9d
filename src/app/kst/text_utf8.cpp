/*
 * Converts between the file's single-byte texts and UTF-8. Windows-1252 goes through the platform
 * routines, and code page 437 through tables built from codePointOf437. Decoding to UTF-8 always
 * yields text. Encoding back can fail, and then returns none rather than substitute a character.
 */
#include "app/kst/text_utf8.h"

#include <cstdint>
#include <map>
#include <optional>

#include "platform/oem_charset.h"
#include "platform/utf8_text.h"
#include "platform/windows_1252.h"

namespace kestrand::kst {

namespace {

// The next code point of well-formed UTF-8 at `at`, moving past it.
char32_t nextCodePoint(std::string_view text, std::size_t& at) {
  const uint8_t lead = uint8_t(text[at++]);
  if (lead < 0x80) return lead;
  // For example, 0xC3 0xA9 has one continuation byte. The lead keeps its low 5 bits (0x3F >> 1),
  // giving 3, and then 3 << 6 | 0x29 gives 0xE9.
  const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  char32_t cp = lead & (0x3F >> more);
  for (int i = 0; i < more; ++i) cp = cp << 6 | (uint8_t(text[at++]) & 0x3F);
  return cp;
}

}  // namespace

std::optional<std::string> storedText(std::string_view utf8, bool oem) {
  if (!oem) return platform::utf8To1252(utf8);
  // The check comes first so that nextCodePoint can assume well-formed input and never read past
  // the end.
  if (!platform::isUtf8(utf8)) return std::nullopt;
  // The reverse table is built on first use. Should two bytes share a code point, emplace keeps
  // the lower byte.
  static const std::map<char32_t, char> kOem = [] {
    std::map<char32_t, char> table;
    for (unsigned b = 0; b < 256; ++b) table.emplace(platform::codePointOf437(uint8_t(b)), char(b));
    return table;
  }();
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const auto found = kOem.find(nextCodePoint(utf8, at));
    // One character with no byte in code page 437 rejects the whole text.
    if (found == kOem.end()) return std::nullopt;
    out += found->second;
  }
  return out;
}

std::string nameText(std::string_view stored) { return platform::utf8From1252(stored); }

std::string recordText(std::string_view stored, bool oem) {
  if (!oem) return platform::utf8From1252(stored);
  // The converter is built on the first OEM call and shared by later ones.
  static const platform::SingleByteToUtf8 fromOem(platform::codePointOf437);
  return fromOem.convert(stored);
}

std::string upperCase1252(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const uint8_t b = uint8_t(c);
    if (b >= 'a' && b <= 'z') c = char(b - 0x20);
    else if (b >= 0xE0 && b <= 0xFE && b != 0xF7) c = char(b - 0x20);
    else if (b == 0x9A || b == 0x9C || b == 0x9E) c = char(b - 0x10);  // š œ ž
    else if (b == 0xFF) c = char(0x9F);                                // ÿ
  }
  return out;
}

bool typedName(std::string_view typed, std::string& stored) {
  // Bytes that are not UTF-8 are kept as they are, so a name typed in Windows-1252 still reaches
  // the driver unchanged.
  if (!platform::isUtf8(typed)) {
    stored = std::string(typed);
    return true;
  }
  std::optional<std::string> converted = platform::utf8To1252(typed);
  if (!converted) return false;
  stored = *converted;
  return true;
}

}  // namespace kestrand::kst

/*
 * Applies an "@Sn" picture by reading n from the digits after the S and cutting or space-padding
 * the text to that width.
 */
#include "runtime/picture_text.h"

namespace kestrand::runtime {

namespace {
// Longer widths are not pictures any program declares; they are left alone.
constexpr std::size_t kMaxWidth = 65535;
}

std::string formatTextPicture(std::string_view text, std::string_view picture) {
  if (!picture.empty() && picture.front() == '@') picture.remove_prefix(1);
  if (picture.size() < 2 || (picture[0] != 'S' && picture[0] != 's')) return std::string(text);
  std::size_t width = 0;
  for (char c : picture.substr(1)) {
    if (c < '0' || c > '9') return std::string(text);
    width = width * 10 + static_cast<std::size_t>(c - '0');
    // Checked after each digit, so a long digit run stops early; "S70000" returns the text
    // unchanged.
    if (width > kMaxWidth) return std::string(text);
  }
  std::string shown(text.substr(0, width));
  shown.resize(width, ' ');
  return shown;
}

}  // namespace kestrand::runtime

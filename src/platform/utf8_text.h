// UTF-8, the encoding of a Linux terminal and of everything kst writes, and the
// conversion of the single-byte character sets that data files store their text in.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrand::platform {

// Appends the code point in UTF-8 (1 to 4 bytes).
void appendUtf8(std::string& out, char32_t cp);

// Decodes one UTF-8 sequence at text[pos], advancing pos; none when malformed (overlong
// forms, surrogates and anything beyond U+10FFFF are malformed).
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& pos);

// Text of a single-byte character set as UTF-8, through a table of every byte's UTF-8
// form made once. Plain ASCII, most of any record's text, is copied in runs.
class SingleByteToUtf8 {
 public:
  // `codePoint` gives each byte's character; all of them lie in the Basic Multilingual
  // Plane (at most three bytes of UTF-8), as in every such set.
  explicit SingleByteToUtf8(char32_t (*codePoint)(unsigned char));
  std::string convert(std::string_view text) const;

 private:
  struct Form {
    char bytes[3];
    uint8_t length;
  };
  std::array<Form, 256> forms_{};
};

}  // namespace kestrand::platform

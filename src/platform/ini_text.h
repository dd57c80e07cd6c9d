// Reading one value out of the text of an INI file (the user profile on this
// platform): "[section]" lines open sections, "key=value" lines inside them give
// values. Safe on any bytes: lines of any length, CR LF or LF line ends, a last line
// without its line end, NUL bytes, text before the first section.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrand::platform {

// The value of `key` in `section`, or none when the section or the key is missing.
// Section and key names compare without regard to ASCII letter case; the first
// matching section and, inside it, the first matching key win. Names and values lose
// the blanks (spaces and tabs) around them; a value enclosed in one pair of double
// or single quotes loses them too. A value ends at a NUL byte, as the profile service
// hands out NUL-terminated texts. Lines beginning with ';' are comments.
std::optional<std::string> iniValue(std::string_view text, std::string_view section, std::string_view key);

}  // namespace kestrand::platform

// Texts of a data file as kst prints them: always UTF-8. Names and the strings of
// ordinary tables are Windows-1252; the strings and text memos of a table with the
// OEM attribute are code page 437.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrand::kst {

// A name as stored (table, field, memo and key names are Windows-1252).
std::string nameText(std::string_view stored);

// A string or text memo of a record: code page 437 when `oem`, else Windows-1252.
std::string recordText(std::string_view stored, bool oem);

// The reverse of recordText: UTF-8 text as a record stores it, code page 437 when
// `oem`, else Windows-1252; none when the text is not UTF-8 or holds a character the
// set cannot hold (never replaced by a stand-in).
std::optional<std::string> storedText(std::string_view utf8, bool oem);

// UTF-8 as Windows-1252, for a table name typed by the user; none when a character
// cannot be held (a name is never approximated: it could name another table). Text
// that is not UTF-8 passes unchanged, taken to be Windows-1252 already.
bool typedName(std::string_view typed, std::string& stored);

// Windows-1252 text with every letter in upper case (accented letters too), for
// matching a typed table name with a stored one.
std::string upperCase1252(std::string_view text);

}  // namespace kestrand::kst

// Bytes as text: base64 (RFC 4648, padded) for JSON and CSV, hexadecimal for SQL, and
// "\x" with hexadecimal digits, the form PostgreSQL reads into a BYTEA.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrand::kst {

std::string base64(std::string_view bytes);
std::string hexDigits(std::string_view bytes);  // upper case, two digits a byte
std::string backslashHex(std::string_view bytes);  // "\x" and hexDigits()

// The bytes of base64 text (RFC 4648, padding required as base64() writes it); none
// when the text is not base64.
std::optional<std::string> fromBase64(std::string_view text);
// The bytes of either form kst exports them in: backslashHex() (either letter case)
// or base64; none when the text is neither.
std::optional<std::string> fromBytesText(std::string_view text);
// Whether `text` is meant as the backslashHex() form (it starts with "\x").
bool isBackslashHex(std::string_view text);

}  // namespace kestrand::kst

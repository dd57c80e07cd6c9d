// Bytes as text: base64 (RFC 4648, padded) for JSON and CSV, hexadecimal for SQL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrand::kst {

std::string base64(std::string_view bytes);
std::string hexDigits(std::string_view bytes);  // upper case, two digits a byte

// The bytes of base64 text (RFC 4648, padding required as base64() writes it); none
// when the text is not base64.
std::optional<std::string> fromBase64(std::string_view text);

}  // namespace kestrand::kst

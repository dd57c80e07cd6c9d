// Bytes as text: base64 (RFC 4648, padded) for JSON and CSV, hexadecimal for SQL.
#pragma once

#include <string>
#include <string_view>

namespace kestrand::kst {

std::string base64(std::string_view bytes);
std::string hexDigits(std::string_view bytes);  // upper case, two digits a byte

}  // namespace kestrand::kst

// JSON text: a UTF-8 string as a quoted JSON string.
#pragma once

#include <string>
#include <string_view>

namespace kestrand::kst {

std::string jsonString(std::string_view utf8);

}  // namespace kestrand::kst

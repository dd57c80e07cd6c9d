// The runtime's formatting of a text through a display picture, as far as text
// fields use one: "@Sn" (any letter case) shows the text in n characters, cut or
// padded with spaces. Other pictures leave a text as it is.
#pragma once

#include <string>
#include <string_view>

namespace kestrand::runtime {

// `picture` with or without its leading "@".
std::string formatTextPicture(std::string_view text, std::string_view picture);

}  // namespace kestrand::runtime

// Building the text of the activity log: every piece goes through the runtime's
// formatter, whose line buffer holds 1023 characters, and a few paddings recur.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrand {

inline constexpr std::size_t kLogPieceLimit = 1023;

// Appends `piece`, cut to the line buffer.
void putPiece(std::string& out, std::string_view piece);

// `text` followed by spaces up to `width` characters, and at least one space.
std::string padAtLeastOne(std::string_view text, std::size_t width);

// `text` left-aligned in at least `width` characters ("%-*s"): no space is added to
// a text that fills the width already.
std::string leftAligned(std::string_view text, std::size_t width);

}  // namespace kestrand

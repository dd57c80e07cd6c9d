/*
 * Implements the log-text helpers: cuts pieces to the buffer limit and pads labels into columns.
 */
#include "driver/log_text.h"

namespace kestrand {

void putPiece(std::string& out, std::string_view piece) { out.append(piece.substr(0, kLogPieceLimit)); }

std::string padAtLeastOne(std::string_view text, std::size_t width) {
  std::string padded(text);
  // With width 4, "ab" becomes "ab  " and "abcd" becomes "abcd ", one space past the width.
  padded.resize(text.size() < width ? width : text.size() + 1, ' ');
  return padded;
}

std::string leftAligned(std::string_view text, std::size_t width) {
  std::string aligned(text);
  if (aligned.size() < width) aligned.resize(width, ' ');
  return aligned;
}

}  // namespace kestrand

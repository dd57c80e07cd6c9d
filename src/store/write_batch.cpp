#include "store/write_batch.h"

#include <algorithm>
#include <cstring>

namespace kestrand {

void WriteBatch::add(uint32_t position, const uint8_t* bytes, uint32_t length) {
  pieces_.push_back({position, bytes_.size(), length});
  bytes_.insert(bytes_.end(), bytes, bytes + length);
  if (bytes_.size() >= kSendAt) send();
}

void WriteBatch::send() {
  std::sort(pieces_.begin(), pieces_.end(), [](const Piece& a, const Piece& b) { return a.position < b.position; });
  for (std::size_t i = 0; i < pieces_.size();) {
    // The run of pieces each starting where the one before ends.
    std::size_t j = i + 1;
    uint64_t end = uint64_t(pieces_[i].position) + pieces_[i].length;
    while (j < pieces_.size() && pieces_[j].position == end) end += pieces_[j++].length;
    // Pieces added in the order of their positions lie back to back already (the commit
    // area is filled that way): they go out from where they are, without a copy.
    bool inPlace = true;
    for (std::size_t k = i + 1; k < j && inPlace; ++k)
      inPlace = pieces_[k].offset == pieces_[k - 1].offset + pieces_[k - 1].length;
    if (inPlace) {
      writeAt(disk_, pieces_[i].position, bytes_.data() + pieces_[i].offset, uint32_t(end - pieces_[i].position));
    } else {
      run_.resize(std::size_t(end - pieces_[i].position));
      std::size_t at = 0;
      for (std::size_t k = i; k < j; ++k) {
        std::memcpy(run_.data() + at, bytes_.data() + pieces_[k].offset, pieces_[k].length);
        at += pieces_[k].length;
      }
      writeAt(disk_, pieces_[i].position, run_.data(), uint32_t(run_.size()));
    }
    i = j;
  }
  pieces_.clear();
  bytes_.clear();
}

}  // namespace kestrand

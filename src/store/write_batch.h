// Writes gathered between two flushes of a commit, sent out in position order with
// adjacent ones merged into one write. Between two flushes the order of writes is free:
// no one reads the file meanwhile (every reader slot is held) and a crash may keep any
// subset of them anyway, which the commit's flushes are there for. So a commit costs a
// few large writes instead of one per page, and the bytes on disk are the same.
#pragma once

#include <cstdint>
#include <vector>

#include "store/disk_file.h"

namespace kestrand {

class WriteBatch {
 public:
  explicit WriteBatch(DiskFile& disk) : disk_(disk) {}
  WriteBatch(const WriteBatch&) = delete;
  WriteBatch& operator=(const WriteBatch&) = delete;
  ~WriteBatch() = default;  // what was not sent is dropped: the caller sends before it flushes

  // Takes a copy of the bytes for `position`; sends what it holds once it holds a lot.
  void add(uint32_t position, const uint8_t* bytes, uint32_t length);
  // Writes everything held (failures go to the disk file's sticky write error).
  void send();

 private:
  struct Piece {
    uint32_t position;
    std::size_t offset;  // in bytes_
    uint32_t length;
  };
  static constexpr std::size_t kSendAt = std::size_t{8} << 20;

  DiskFile& disk_;
  std::vector<uint8_t> bytes_;
  std::vector<Piece> pieces_;
  std::vector<uint8_t> run_;  // one merged write
};

}  // namespace kestrand

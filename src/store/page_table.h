// The cached pages of a data file by number: one open-addressing table (linear probing,
// deletion by shifting back, so no tombstones), kept at most half full. A lookup is a
// multiply, a mask and, mostly, one probe; the table owns its pages.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "store/page_node.h"

namespace kestrand {

class PageTable {
 public:
  PageTable() = default;
  PageTable(const PageTable&) = delete;
  PageTable& operator=(const PageTable&) = delete;

  // The page filed under n, or null.
  PageNode* find(int32_t n) const;
  // Files the page under its number, which no page may hold yet.
  void insert(std::unique_ptr<PageNode> page);
  // Takes the page filed under n out (it must be there) and hands it over.
  std::unique_ptr<PageNode> take(int32_t n);

  std::size_t size() const { return size_; }
  // Calls `visit` with every page, in no particular order.
  template <typename Visit>
  void forEach(Visit visit) const {
    for (const Slot& slot : slots_)
      if (slot.page) visit(*slot.page);
  }

 private:
  std::size_t home(int32_t n) const {
    return std::size_t((uint64_t(uint32_t(n)) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void grow();

  // The number beside the page, so that a probe reads no page it does not want.
  struct Slot {
    int32_t number = 0;
    std::unique_ptr<PageNode> page;
  };
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  unsigned shift_ = 64;  // 64 - log2(capacity)
};

}  // namespace kestrand

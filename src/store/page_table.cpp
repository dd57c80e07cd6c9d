#include "store/page_table.h"

namespace kestrand {

PageNode* PageTable::find(int32_t n) const {
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = home(n);; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (!slot.page) return nullptr;
    if (slot.number == n) return slot.page.get();
  }
}

void PageTable::insert(std::unique_ptr<PageNode> page) {
  if ((size_ + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = home(page->number);
  while (slots_[i].page) i = (i + 1) & mask;
  slots_[i].number = page->number;
  slots_[i].page = std::move(page);
  ++size_;
}

std::unique_ptr<PageNode> PageTable::take(int32_t n) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = home(n);
  while (slots_[i].number != n || !slots_[i].page) i = (i + 1) & mask;
  std::unique_ptr<PageNode> taken = std::move(slots_[i].page);
  --size_;
  // Shift back the pages after the hole that probed past it, so no lookup stops early.
  for (std::size_t j = (i + 1) & mask; slots_[j].page; j = (j + 1) & mask) {
    const std::size_t wanted = home(slots_[j].number);
    // The page at j may fill the hole at i when its home lies cyclically outside (i, j].
    const bool between = i <= j ? (wanted > i && wanted <= j) : (wanted > i || wanted <= j);
    if (!between) {
      slots_[i] = std::move(slots_[j]);
      i = j;
    }
  }
  return taken;
}

void PageTable::grow() {
  std::vector<Slot> old = std::move(slots_);
  const std::size_t capacity = old.empty() ? 64 : old.size() * 2;
  slots_ = std::vector<Slot>(capacity);
  shift_ = 64;
  for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
  size_ = 0;
  for (Slot& slot : old)
    if (slot.page) insert(std::move(slot.page));
}

}  // namespace kestrand

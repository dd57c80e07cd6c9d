// One record of the store: key bytes then data bytes, allocated once with its bytes
// inline. Keys compare as unsigned bytes, a prefix first; data never takes part.
//
// Records are made by newStoreRecord and friends and owned through RecordPtr until they
// are handed to the tree, which then owns them; stored records are freed by the page
// tree (freeStoreRecord) and never by their users.
//
// What the leading key bytes of a record mean to the layers above: key_space.h.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace kestrand {

// A record's key plus data must stay below this (report 824).
inline constexpr uint32_t kRecordLengthLimit = 15094;
// The most a record may hold to fit alone in a leaf: 13 + total + 5 <= 15094.
inline constexpr uint32_t kMaxLeafRecordLength = 15076;

struct RecordBlock;

struct StoreRecord {
  StoreRecord* left = nullptr;  // children in the page's tree; null is the empty subtree
  StoreRecord* right = nullptr;
  int32_t childPage = 0;      // interior pages: the child this separator leads to
  uint32_t subtreeSize = 0;   // 0 in a free-standing record
  StoreRecord* parent = nullptr;
  uint16_t totalLength = 0;
  uint16_t keyLength = 0;
  RecordBlock* block = nullptr;  // the block it was loaded into, or none (allocated alone)

  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(this + 1); }
  uint8_t* dataBytes() { return bytes() + keyLength; }
  uint16_t dataLength() const { return uint16_t(totalLength - keyLength); }
};

static_assert(std::is_trivially_destructible_v<StoreRecord>, "a block of records is freed whole");

// The matching free of the record allocator (a loaded record's block goes with the
// last of its records).
void freeStoreRecord(StoreRecord* record);
// Frees, at once, the block `anyRecord` was loaded into when it holds exactly `count`
// live records, which the caller knows to be all it holds (the records of a page that
// never changed since it was loaded). False, and nothing freed, otherwise.
bool freeWholeBlock(StoreRecord* anyRecord, std::size_t count);

// Allocates the records of one page being loaded in a single block, which lives until
// the last of them is freed (records may move to other pages meanwhile). When the
// capacity runs out, records are allocated alone.
class RecordBlockBuilder {
 public:
  explicit RecordBlockBuilder(std::size_t capacity);
  ~RecordBlockBuilder();
  RecordBlockBuilder(const RecordBlockBuilder&) = delete;
  RecordBlockBuilder& operator=(const RecordBlockBuilder&) = delete;

  StoreRecord* add(uint16_t keyLength, uint16_t totalLength, const uint8_t* bytes);
  // The same with the bytes left for the caller to fill.
  StoreRecord* allocate(uint16_t keyLength, uint16_t totalLength);
  // The bytes a block needs for `count` records whose lengths add up to at most `bytes`.
  static std::size_t capacityFor(std::size_t count, std::size_t bytes);

 private:
  RecordBlock* block_ = nullptr;
  std::size_t handedOut_ = 0;  // records placed in the block: from the first on, they own it
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
};

struct RecordDeleter {
  void operator()(StoreRecord* record) const { freeStoreRecord(record); }
};
using RecordPtr = std::unique_ptr<StoreRecord, RecordDeleter>;

// Zeroed links, child 0, subtree size 0. Report 824 when the total is 15094 or more.
RecordPtr newStoreRecord(uint32_t keyLength, uint32_t dataLength);
// Convenience: a record with the given key and data bytes.
RecordPtr makeStoreRecord(const void* key, uint32_t keyLength, const void* data, uint32_t dataLength);
RecordPtr copyStoreRecord(const StoreRecord& record);
RecordPtr copyKey(const StoreRecord& record);

// < 0, 0, > 0 by key order. Eight bytes at a time while they last: the searches of a
// page compare keys by the million, most of them short.
inline int compareKeys(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength) {
  const uint32_t common = aLength < bLength ? aLength : bLength;
  uint32_t i = 0;
  for (; i + 8 <= common; i += 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
      }
      return x < y ? -1 : 1;
    }
  }
  if (i < common) {
    const int c = std::memcmp(a + i, b + i, common - i);
    if (c != 0) return c;
  }
  return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}
inline int compareKeys(const StoreRecord& a, const StoreRecord& b) {
  return compareKeys(a.bytes(), a.keyLength, b.bytes(), b.keyLength);
}

}  // namespace kestrand

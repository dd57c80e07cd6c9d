/*
 * Allocates and frees records in two ways: alone, with header and bytes in one allocation, or back
 * to back in a block that RecordBlockBuilder fills while a page loads. Each record placed in a
 * block points at it; freeStoreRecord lowers the block's live count and frees the block at zero,
 * and freeWholeBlock drops an unchanged page's block in one step.
 */
#include "store/store_record.h"

#include <new>

#include "store/corruption.h"
#include "store/report_numbers.h"

namespace kestrand {

// The record allocator, the only place that allocates or frees StoreRecord storage: a
// record alone (header then bytes), or records loaded together, back to back in a
// RecordBlock that counts its live records.
struct RecordBlock {
  std::size_t live = 0;
};

namespace {
constexpr std::size_t kAlign = alignof(StoreRecord);
// Rounds up to the record alignment: with an alignment of 8, 13 becomes 16. kBlockHeader thus puts
// the first record at an aligned address.
constexpr std::size_t aligned(std::size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }
constexpr std::size_t kBlockHeader = aligned(sizeof(RecordBlock));
}  // namespace

void freeStoreRecord(StoreRecord* record) {
  if (record == nullptr) return;
  // The block is read before the record is destroyed; a record in a block is never freed by
  // itself, only the whole block once its live count reaches 0.
  RecordBlock* block = record->block;
  record->~StoreRecord();
  if (block == nullptr) {
    ::operator delete(static_cast<void*>(record));
  } else if (--block->live == 0) {
    block->~RecordBlock();
    ::operator delete(static_cast<void*>(block));
  }
}

bool freeWholeBlock(StoreRecord* anyRecord, std::size_t count) {
  RecordBlock* block = anyRecord->block;
  if (block == nullptr || block->live != count) return false;
  // Records are trivially destructible: their storage goes with the block.
  block->~RecordBlock();
  ::operator delete(static_cast<void*>(block));
  return true;
}

RecordBlockBuilder::RecordBlockBuilder(std::size_t capacity) : capacity_(capacity) {
  block_ = ::new (::operator new(kBlockHeader + capacity)) RecordBlock;
}

RecordBlockBuilder::~RecordBlockBuilder() {
  // A block that received no record is freed here; once a record was placed, the records own the
  // block and the last freeStoreRecord frees it, so unused capacity stays allocated until then.
  if (handedOut_ == 0) {
    block_->~RecordBlock();
    ::operator delete(static_cast<void*>(block_));
  }
}

std::size_t RecordBlockBuilder::capacityFor(std::size_t count, std::size_t bytes) {
  // A record takes its header plus its bytes rounded up, at most sizeof(StoreRecord) + bytes +
  // kAlign - 1, since the header size is itself a multiple of the alignment; reserving header plus
  // kAlign per record covers that padding.
  return count * aligned(sizeof(StoreRecord) + kAlign) + bytes;
}

StoreRecord* RecordBlockBuilder::add(uint16_t keyLength, uint16_t totalLength, const uint8_t* bytes) {
  StoreRecord* record = allocate(keyLength, totalLength);
  std::memcpy(record->bytes(), bytes, totalLength);
  return record;
}

StoreRecord* RecordBlockBuilder::allocate(uint16_t keyLength, uint16_t totalLength) {
  std::size_t need = aligned(sizeof(StoreRecord) + totalLength);
  StoreRecord* record;
  if (used_ + need <= capacity_) {
    record = ::new (reinterpret_cast<uint8_t*>(block_) + kBlockHeader + used_) StoreRecord;
    used_ += need;
    record->block = block_;
    ++block_->live;
    ++handedOut_;
  } else {
    // Past capacity the record is allocated alone with a null block, so freeing it leaves the
    // block's count alone; newStoreRecord also reports 824 for a total at the limit.
    record = newStoreRecord(keyLength, uint32_t(totalLength - keyLength)).release();
  }
  record->totalLength = totalLength;
  record->keyLength = keyLength;
  return record;
}

RecordPtr newStoreRecord(uint32_t keyLength, uint32_t dataLength) {
  uint32_t total = keyLength + dataLength;
  if (total >= kRecordLengthLimit) reportCorruption(kReportRecordTooLong);
  void* block = ::operator new(sizeof(StoreRecord) + total);
  auto* record = ::new (block) StoreRecord;
  record->totalLength = uint16_t(total);
  record->keyLength = uint16_t(keyLength);
  return RecordPtr(record);
}

RecordPtr makeStoreRecord(const void* key, uint32_t keyLength, const void* data, uint32_t dataLength) {
  RecordPtr record = newStoreRecord(keyLength, dataLength);
  // Zero lengths skip the copy, so a null key or data pointer is accepted with length 0.
  if (keyLength != 0) std::memcpy(record->bytes(), key, keyLength);
  if (dataLength != 0) std::memcpy(record->bytes() + keyLength, data, dataLength);
  return record;
}

RecordPtr copyStoreRecord(const StoreRecord& record) {
  // The copy is always allocated alone, with zeroed links, whatever block the source sits in.
  RecordPtr copy = newStoreRecord(record.keyLength, record.dataLength());
  std::memcpy(copy->bytes(), record.bytes(), record.totalLength);
  return copy;
}

RecordPtr copyKey(const StoreRecord& record) {
  RecordPtr copy = newStoreRecord(record.keyLength, 0);
  std::memcpy(copy->bytes(), record.bytes(), record.keyLength);
  return copy;
}

}  // namespace kestrand

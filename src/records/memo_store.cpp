#include "records/memo_store.h"

#include <algorithm>
#include <cstring>

#include "platform/oem_charset.h"
#include "records/memo_reports.h"
#include "records/state_flags.h"
#include "store/byte_coding.h"
#include "store/corruption.h"
#include "store/key_space.h"
#include "store/record_tree.h"
#include "store/store_cursor.h"

namespace kestrand {

namespace {

constexpr uint32_t kRecordPrefixLength = kTableOwnedPrefixBytes + 4;  // table, 0xFC, record number

uint8_t memoNumberOf(const StoreRecord& segment) { return segment.bytes()[9]; }
uint32_t segmentNumberOf(const StoreRecord& segment) {
  return uint32_t(segment.bytes()[10]) << 8 | segment.bytes()[11];
}

const uint8_t* contentOf(const StoreRecord& segment) { return segment.bytes() + segment.keyLength; }

bool convertsOem(const TableState& table, const MemoDescriptor& memo) { return table.oemTable && !memo.isBinary(); }

// The record's segments in key order. It keeps a key copy of where it stands, never a
// stored record across a change of the tree, and finds the next segment after it.
class SegmentWalk {
 public:
  SegmentWalk(TableState& table, const RecordNumber& number) : file_(*table.dataFile) {
    uint8_t key[kRecordPrefixLength];
    std::memcpy(putTableOwnedPrefix(key, table.tableNumber.data(), kMemoSegmentType), number.data(), 4);
    position_ = makeStoreRecord(key, kRecordPrefixLength, nullptr, 0);
    find();
  }

  // The next stored segment of the record, or null.
  StoreRecord* current() const { return current_; }
  // Whether the next stored segment belongs to memo m.
  bool atMemo(std::size_t m) const { return current_ != nullptr && memoNumberOf(*current_) == m; }
  void moveOn() {
    position_ = copyKey(*current_);
    find();
  }
  void eraseCurrent() {
    RecordPtr key = copyKey(*current_);
    eraseRecord(file_, current_);
    position_ = std::move(key);
    find();
  }
  void insert(RecordPtr segment) {
    RecordPtr key = copyKey(*segment);
    insertRecord(file_, std::move(segment));
    position_ = std::move(key);
    find();
  }

 private:
  void find() {
    StoreRecord* next = findAfter(file_, *position_);
    if (next == nullptr || next->keyLength < kRecordPrefixLength ||
        std::memcmp(next->bytes(), position_->bytes(), kRecordPrefixLength) != 0) {
      current_ = nullptr;
      return;
    }
    if (next->keyLength != kMemoSegmentKeyLength) reportCorruption(kReportMemoSegmentKey);
    current_ = next;
  }

  DataFile& file_;
  RecordPtr position_;
  StoreRecord* current_ = nullptr;
};

// What one memo stores: its content and how it is cut into segments.
struct MemoSource {
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  bool blob = false;
  bool toOem = false;

  uint32_t pieceCount() const { return (length + kMemoSegmentContent - 1) / kMemoSegmentContent; }
};

MemoSource sourceOf(const TableState& table, const MemoDescriptor& memo) {
  MemoSource source;
  source.blob = memo.isBlob();
  source.toOem = convertsOem(table, memo);
  if (source.blob) {
    source.bytes = memo.blobBlock.data();
    source.length = source.bytes != nullptr ? std::min<uint32_t>(memo.blobSize, kMaxBlobSize) : 0;
  } else {
    source.bytes = memo.buffer.data();
    uint32_t length = uint32_t(memo.buffer.size());
    while (length > 0 && source.bytes[length - 1] == ' ') --length;
    source.length = length;
  }
  return source;
}

// Segment `piece` of memo m, in stored form.
RecordPtr buildSegment(const TableState& table, const RecordNumber& number, std::size_t m, const MemoSource& source,
                       uint32_t piece) {
  const uint32_t offset = piece * kMemoSegmentContent;
  const uint32_t content = std::min(kMemoSegmentContent, source.length - offset);
  const uint32_t header = source.blob && piece == 0 ? kBlobSizeHeaderBytes : 0;
  RecordPtr segment = newStoreRecord(kMemoSegmentKeyLength, header + content);
  uint8_t* key = putTableOwnedPrefix(segment->bytes(), table.tableNumber.data(), kMemoSegmentType);
  std::memcpy(key, number.data(), 4);
  key[4] = uint8_t(m);
  key[5] = uint8_t(piece >> 8);
  key[6] = uint8_t(piece);
  uint8_t* data = segment->dataBytes();
  if (header != 0) storeLe32(data, source.length);
  std::memcpy(data + header, source.bytes + offset, content);
  if (source.toOem) platform::ansiToOem(data + header, content);
  return segment;
}

bool sameRecord(const StoreRecord& a, const StoreRecord& b) {
  return a.keyLength == b.keyLength && a.totalLength == b.totalLength &&
         std::memcmp(a.bytes(), b.bytes(), a.totalLength) == 0;
}

// Loads memo m from the walk's segments of it.
ErrorCode readMemo(const TableState& table, MemoDescriptor& memo, std::size_t m, SegmentWalk& walk, bool watched) {
  ErrorCode result = 0;
  uint8_t* target;
  uint32_t expected;
  bool firstOfBlob = false;
  if (memo.isBlob()) {
    uint32_t size = 0;
    if (walk.atMemo(m)) {
      const StoreRecord& first = *walk.current();
      if (segmentNumberOf(first) != 0 || first.dataLength() < kBlobSizeHeaderBytes)
        reportCorruption(kReportBlobFirstSegment);
      size = loadLe32(contentOf(first));
      if (size > kMaxBlobSize) reportCorruption(kReportBlobSizeHeader);
      firstOfBlob = true;
    }
    result = resizeBlob(memo, size);
    if (result != 0) resizeBlob(memo, 0);
    target = memo.blobBlock.data();
    expected = memo.blobSize;
  } else {
    target = memo.buffer.data();
    expected = uint32_t(memo.buffer.size());
  }
  const bool compare = watched && !memo.isBlob();
  if (compare) memo.compareBuffer.resize(memo.size);
  uint32_t offset = 0;
  uint32_t stored = 0;
  for (; walk.atMemo(m); walk.moveOn()) {
    const StoreRecord& segment = *walk.current();
    const uint8_t* content = contentOf(segment);
    uint32_t length = segment.dataLength();
    if (firstOfBlob) {
      content += kBlobSizeHeaderBytes;
      length -= kBlobSizeHeaderBytes;
      firstOfBlob = false;
    }
    // Content beyond the target (a stored memo longer than its declaration, a BLOB
    // longer than its size says) is left out.
    const uint32_t fit = offset < expected ? std::min(length, expected - offset) : 0;
    if (fit != 0) {
      std::memcpy(target + offset, content, fit);
      if (convertsOem(table, memo)) platform::oemToAnsi(target + offset, fit);
    }
    if (compare && offset < memo.compareBuffer.size()) {
      std::memcpy(memo.compareBuffer.data() + offset, content,
                  std::min<std::size_t>(length, memo.compareBuffer.size() - offset));
    }
    offset += fit;
    stored += length;
  }
  if (offset < expected) std::memset(target + offset, ' ', expected - offset);
  if (compare) memo.watchedLength = stored;
  return result;
}

// Makes memo m's stored segments those of `source`, leaving equal ones in place.
void replaceMemo(const TableState& table, const RecordNumber& number, std::size_t m, const MemoSource& source,
                 SegmentWalk& walk) {
  const uint32_t pieces = source.pieceCount();
  for (uint32_t piece = 0; piece < pieces; ++piece) {
    RecordPtr segment = buildSegment(table, number, m, source, piece);
    if (walk.atMemo(m) && sameRecord(*walk.current(), *segment)) {
      walk.moveOn();
      continue;
    }
    while (walk.atMemo(m) && segmentNumberOf(*walk.current()) <= piece) walk.eraseCurrent();
    walk.insert(std::move(segment));
  }
  while (walk.atMemo(m)) walk.eraseCurrent();
}

}  // namespace

ErrorCode resizeBlob(MemoDescriptor& memo, uint64_t size) {
  if (size == 0) {
    memo.blobBlock.release();
    memo.blobSize = 0;
    return 0;
  }
  if (size > kMaxBlobSize || !memo.blobBlock.resize(std::size_t(size))) return err::kInsufficientMemory;
  memo.blobSize = uint32_t(size);
  return 0;
}

ErrorCode readMemos(DriverContext& ctx, TableState& table, const RecordNumber& number) {
  if (ctx.memos.empty()) return 0;  // no segment search for a table without memos
  const bool watched = (table.stateFlags & kStateWatched) != 0;
  SegmentWalk walk(table, number);
  ErrorCode result = 0;
  for (std::size_t m = 0; m < ctx.memos.size(); ++m) {
    if (ErrorCode error = readMemo(table, *ctx.memos[m], m, walk, watched); result == 0) result = error;
  }
  return result;
}

void replaceMemos(DriverContext& ctx, TableState& table, const RecordNumber& number) {
  SegmentWalk walk(table, number);
  for (std::size_t m = 0; m < ctx.memos.size(); ++m) replaceMemo(table, number, m, sourceOf(table, *ctx.memos[m]), walk);
}

void deleteMemos(TableState& table, const RecordNumber& number) {
  // Every segment of the record goes, also one of a memo number no longer declared:
  // nothing could reach it once the record is gone.
  for (SegmentWalk walk(table, number); walk.current() != nullptr;) walk.eraseCurrent();
}

bool memosChanged(const DriverContext& ctx, TableState& table, const RecordNumber& number) {
  SegmentWalk walk(table, number);
  for (std::size_t m = 0; m < ctx.memos.size(); ++m) {
    const MemoDescriptor& memo = *ctx.memos[m];
    if (memo.isBlob()) {
      while (walk.atMemo(m)) walk.moveOn();
      continue;
    }
    uint32_t offset = 0;
    for (; walk.atMemo(m); walk.moveOn()) {
      const StoreRecord& segment = *walk.current();
      const uint32_t length = segment.dataLength();
      if (offset < memo.compareBuffer.size()) {
        const std::size_t compared = std::min<std::size_t>(length, memo.compareBuffer.size() - offset);
        if (std::memcmp(contentOf(segment), memo.compareBuffer.data() + offset, compared) != 0) return true;
      }
      offset += length;
    }
    if (offset != memo.watchedLength) return true;
  }
  return false;
}

void writeNewMemos(DriverContext& ctx, TableState& table, const RecordNumber& number) {
  for (std::size_t m = 0; m < ctx.memos.size() && m < table.memoStates.size(); ++m) {
    const MemoSource source = sourceOf(table, *ctx.memos[m]);
    const uint32_t pieces = source.pieceCount();
    if (pieces == 0) continue;
    StoreCursor& cursor = table.memoStates[m]->insertCursor;
    // The first segment is placed by key: segments of the memos after this one, of the
    // record before, may lie between the cursor and it, on a later page. Each next
    // segment follows the one before with nothing between.
    cursorReset(cursor);
    for (uint32_t piece = 0; piece < pieces; ++piece) cursorInsert(cursor, buildSegment(table, number, m, source, piece));
  }
}

ErrorCode memoStore(DriverContext& ctx, TableState& table, const RecordNumber& number, MemoMode mode) {
  switch (mode) {
    case MemoMode::read:
      return readMemos(ctx, table, number);
    case MemoMode::replace:
      replaceMemos(ctx, table, number);
      return 0;
    case MemoMode::remove:
      deleteMemos(table, number);
      return 0;
    case MemoMode::compare:
      return memosChanged(ctx, table, number) ? err::kRecordChangedByAnotherStation : 0;
  }
  return 0;
}

}  // namespace kestrand

// The memo segments of the table check, met in key order: per record, per memo, the
// segments in turn. A memo is whole when its segments are numbered from 0 without
// gaps and all but the last hold 256 content bytes; a BLOB's then add up to the size
// its first segment states, a memo's stay within its declared size.
#include <algorithm>

#include "records/memo_store.h"
#include "records/table_audit.h"
#include "store/byte_coding.h"
#include "store/record_tree.h"

namespace kestrand {

namespace {
// Reads the segment number from key bytes 10 and 11, high byte first: bytes 0x01 and 0x02 give
// 258. segment() has checked the key length before this reads them.
uint32_t segmentNumberOf(const StoreRecord& segment) {
  return uint32_t(segment.bytes()[10]) << 8 | segment.bytes()[11];
}

// Text for a gap from first to last, both included. With nextSegment_ at 2 and segment 5 arriving,
// the call is numbers(2, 4), which gives "segments 2 to 4 missing".
std::string numbers(uint32_t first, uint32_t last) {
  return first == last ? "segment " + std::to_string(first) + " missing"
                       : "segments " + std::to_string(first) + " to " + std::to_string(last) + " missing";
}
}  // namespace

// Names the group that segment() opened last, so inside closeMemo it still describes the memo
// being closed, before the next group overwrites record_ and memo_.
std::string MemoSegmentAudit::where() const {
  return audit_.memoTitle(memo_) + " of record " + std::to_string(nativeRecordNumber(record_));
}

// Segments must come in key order: one record's segments together, and within them one memo's. A
// change of record or memo ends the previous memo. A key of the wrong length is reported before
// any key byte is read, and the open memo stays as it was.
void MemoSegmentAudit::segment(const StoreRecord& segment) {
  if (segment.keyLength != kMemoSegmentKeyLength) {
    audit_.problem("a memo segment with a key of " + std::to_string(segment.keyLength) + " bytes");
    return;
  }
  RecordNumber record{};
  std::copy_n(segment.bytes() + kTableOwnedPrefixBytes, record.size(), record.begin());
  const uint32_t memo = segment.bytes()[kTableOwnedPrefixBytes + 4];
  const uint32_t number = segmentNumberOf(segment);

  // closeMemo must run first because it checks the old record_ and memo_. recordChecked_ is
  // cleared only when the record changes, so the data record is looked up once per record, not
  // once per memo.
  if (!open_ || record != record_ || memo != memo_) {
    closeMemo();
    if (!open_ || record != record_) recordChecked_ = false;
    open_ = true;
    record_ = record;
    memo_ = memo;
    nextSegment_ = 0;
    content_ = 0;
    blobSize_.reset();
    shortSegment_.reset();
  }
  if (!recordChecked_) {
    recordChecked_ = true;
    RecordPtr probe = dataRecord(audit_.number, record_, 0);
    if (findExact(audit_.dataFile, *probe) == nullptr) {
      audit_.problem("memo segments of record " + std::to_string(nativeRecordNumber(record_)) +
                     ", which does not exist");
    }
  }
  // A memo number beyond the declared memos is only counted, per number across all records, and
  // reported once in finish(). Such segments get no numbering or size checks.
  if (memo >= audit_.definition.memos.size()) {
    if (undeclared_.size() <= memo) undeclared_.resize(memo + 1);
    ++undeclared_[memo];
    return;
  }

  const bool blob = audit_.definition.memos[memo]->isBlob();
  if (number != nextSegment_) audit_.problem(where() + ": " + numbers(nextSegment_, number - 1));
  // A short segment is wrong only when another segment of the same memo follows it, so it is held
  // until then. Opening a new memo clears it, which lets a memo's last segment be short.
  if (shortSegment_) {
    audit_.problem(where() + ": segment " + std::to_string(*shortSegment_) + " holds " + std::to_string(shortBytes_) +
                   " bytes, " + std::to_string(kMemoSegmentContent) + " expected");
    shortSegment_.reset();
  }
  uint32_t header = 0;
  if (blob && number == 0) {
    if (segment.dataLength() <= kBlobSizeHeaderBytes) {
      audit_.problem(where() + ": its first segment is too short to hold the BLOB's size");
    } else {
      blobSize_ = loadLe32(segment.bytes() + segment.keyLength);
      header = kBlobSizeHeaderBytes;
    }
  }
  const uint32_t content = segment.dataLength() > header ? segment.dataLength() - header : 0;
  // Zero content passes only for a BLOB's first segment from which no size header was taken; the
  // check above has already reported that segment.
  if (content > kMemoSegmentContent || (content == 0 && header == 0 && !(blob && number == 0))) {
    audit_.problem(where() + ": segment " + std::to_string(number) + " holds " + std::to_string(content) +
                   " bytes, 1 to " + std::to_string(kMemoSegmentContent) + " expected");
  } else if (content < kMemoSegmentContent) {
    shortSegment_ = number;
    shortBytes_ = content;
  }
  // Counting resumes after whatever number arrived. Segments 0, 1 and 4 report "segments 2 to 3
  // missing" once, and the next segment expected is 5.
  content_ += content;
  nextSegment_ = number + 1;
}

void MemoSegmentAudit::closeMemo() {
  if (!open_ || memo_ >= audit_.definition.memos.size() || nextSegment_ == 0) return;
  const MemoDescriptor& memo = *audit_.definition.memos[memo_];
  if (memo.isBlob()) {
    if (blobSize_ && *blobSize_ != content_) {
      audit_.problem(where() + ": its segments hold " + std::to_string(content_) + " bytes, its size says " +
                     std::to_string(*blobSize_));
    }
  } else if (content_ > memo.size) {
    audit_.problem(where() + ": holds " + std::to_string(content_) + " bytes, more than its declared " +
                   std::to_string(memo.size));
  }
}

// The last memo is closed here, because segment() closes a memo only when the next one begins.
// Clearing open_ makes a later segment() call start a new group.
void MemoSegmentAudit::finish() {
  closeMemo();
  open_ = false;
  for (std::size_t m = 0; m < undeclared_.size(); ++m) {
    if (undeclared_[m] == 0) continue;
    audit_.problem(counted(undeclared_[m], "segment", "segments") + " of memo number " + std::to_string(m) +
                   ", which the table does not declare");
  }
  undeclared_.clear();
}

}  // namespace kestrand

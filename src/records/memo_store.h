// Memos and BLOBs of a table's records, stored as segment records beside the record's
// data record:
//
//   key   0  4  table number, big-endian
//         4  1  0xFC
//         5  4  record number of the owning record, big-endian
//         9  1  memo number, 0-based, in declaration order of memos and BLOBs
//        10  2  segment number, big-endian, from 0
//   data     a BLOB's first segment only: its total size, 4 bytes little-endian;
//            then 1 to 256 content bytes
//
// A memo's stored content is its buffer without trailing spaces, a BLOB's its bytes; an
// empty one has no segments. Content that is not BINARY is stored in OEM form on an
// OEM table. Segments are 256 content bytes each but the last.
#pragma once

#include <cstdint>

#include "driver/driver_context.h"
#include "tables/table_records.h"
#include "tables/table_state.h"

namespace kestrand {

inline constexpr uint32_t kMemoSegmentKeyLength = 12;
inline constexpr uint32_t kMemoSegmentContent = 256;
inline constexpr uint32_t kBlobSizeHeaderBytes = 4;
// Segment numbers are 16 bits: beyond this a BLOB's segment numbers would repeat.
inline constexpr uint32_t kMaxBlobSize = 65536u * kMemoSegmentContent;

enum class MemoMode { read = 0, replace = 1, remove = 2, compare = 3 };

// The record-level routine of the record operations, by mode:
//   read     after a successful read unless NOMEMO: readMemos
//   replace  PUT, when the memos were loaded: replaceMemos, 0
//   remove   DELETE: deleteMemos, 0
//   compare  PUT of a watched record whose memos were loaded: 89 (Record Changed By
//            Another Station) when memosChanged, else 0
ErrorCode memoStore(DriverContext& ctx, TableState& table, const RecordNumber& number, MemoMode mode);

// Loads every memo and BLOB of the record into the context. A memo buffer gets the
// stored content (cut at the buffer when more is stored) and spaces after it; a BLOB
// gets its stored size and bytes, or is freed when none are stored. Under a watched
// read (kStateWatched) every memo also keeps the stored bytes in its compare buffer and
// their count. 0, or 8 (Insufficient Memory) when a BLOB's block cannot be had: that
// BLOB is then empty. Reports 2910 to 2912 for damaged segments.
ErrorCode readMemos(DriverContext& ctx, TableState& table, const RecordNumber& number);

// Makes the stored segments hold the context's memos and BLOBs: a segment that stays
// the same is left in place, the others are erased and inserted anew, segments beyond
// the new end are erased.
void replaceMemos(DriverContext& ctx, TableState& table, const RecordNumber& number);

// Erases every memo segment of the record.
void deleteMemos(TableState& table, const RecordNumber& number);

// Whether a memo (not a BLOB) differs from what the watched read found: a different
// stored length, or different bytes within the compare buffer.
bool memosChanged(const DriverContext& ctx, TableState& table, const RecordNumber& number);

// ADD: stores every memo and BLOB of a new record, which has no segments yet, through
// each memo's insert cursor.
void writeNewMemos(DriverContext& ctx, TableState& table, const RecordNumber& number);

// Gives a BLOB `size` bytes, keeping its bytes up to the smaller size (0 frees it).
// 8 (Insufficient Memory) when the memory cannot be had, and also for a size above
// kMaxBlobSize, which no record could store; the BLOB is then as it was.
ErrorCode resizeBlob(MemoDescriptor& memo, uint64_t size);

}  // namespace kestrand

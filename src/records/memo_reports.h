// The corruption reports of memo and BLOB storage: stored segments that break the
// layout a read relies on. Like the record layer's reports, a number becomes the file
// error code the program sees.
#pragma once

#include <cstdint>

namespace kestrand {

// A memo segment of the record whose key is not exactly table number, type, record
// number, memo number and segment number: its memo and place cannot be told.
inline constexpr int32_t kReportMemoSegmentKey = 2910;
// A BLOB whose first stored segment is not segment 0, or is too short to hold the
// 4-byte size: the size is unknown, and reading on would wrap.
inline constexpr int32_t kReportBlobFirstSegment = 2911;
// A BLOB whose stored size is above what its segments can ever hold.
inline constexpr int32_t kReportBlobSizeHeader = 2912;

}  // namespace kestrand

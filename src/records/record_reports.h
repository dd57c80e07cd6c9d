// The corruption reports of the record layer, each named once: stored records of a
// table that break the layouts the record operations rely on. Like the storage core's
// reports, a number becomes the file error code the program sees.
#pragma once

#include <cstdint>

namespace kestrand {

// A data record whose data is not exactly the table's record length (a damaged file, or
// one written for another declaration): copying it would read past it or leave part of
// the buffer stale.
inline constexpr int32_t kReportDataRecordLength = 2905;
// A counters record with fewer than its two words of data.
inline constexpr int32_t kReportCountersTooShort = 2906;
// A key entry too short to end in a record number.
inline constexpr int32_t kReportKeyEntryTooShort = 2907;
// The program closed the table while it handled a key build's progress event: the
// build has nothing left to work on and ends at once.
inline constexpr int32_t kReportTableClosedDuringBuild = 2920;

}  // namespace kestrand

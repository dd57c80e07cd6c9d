// The corruption reports of the storage core, each named once. A number names the
// check that failed; it becomes the file error code the program sees (in decimal) when
// reportCorruption ends the operation with "File System Error".
#pragma once

#include <cstdint>

namespace kestrand {

// Record tree and cursors.
inline constexpr int32_t kReportInsertInReadMode = 231;         // cursorInsert
inline constexpr int32_t kReportInsertWithoutAccessLock = 232;  // cursorInsert
inline constexpr int32_t kReportFetchWithoutAccessLock = 256;   // cursorFetch
inline constexpr int32_t kReportBrokenParentLink = 300;         // cursorEraseBackward: the parent has it as no child
inline constexpr int32_t kReportTouchInReadMode = 337;          // cursorTouch
inline constexpr int32_t kReportEqualKey = 706;                 // a record with an equal key is already stored
inline constexpr int32_t kReportRecordNotInPage = 780;          // the record to remove is not in its page's tree
inline constexpr int32_t kReportRecordTooLong = 824;            // key + data of 15094 bytes or more
inline constexpr int32_t kReportInsertRecordInReadMode = 1194;  // insertRecord
inline constexpr int32_t kReportEraseRecordInReadMode = 1203;   // eraseRecord
inline constexpr int32_t kReportPageCannotSplit = 1364;         // a page that must split holds at most one record

// Page images.
inline constexpr int32_t kReportLiteralOverrun = 522;          // a literal run longer than the bytes still to produce
inline constexpr int32_t kReportRepeatOverrun = 530;           // a repeat count larger than the bytes still to produce
inline constexpr int32_t kReportEntriesMisfit = 1602;          // entries that do not end exactly at the unpacked size
inline constexpr int32_t kReportEntriesExceedEstimate = 1659;  // entries beyond the page's size estimate
inline constexpr int32_t kReportImageTooLong = 1678;           // an image longer than 15104 bytes

// Page cache.
inline constexpr int32_t kReportRootWithoutAccessLock = 1013;  // getRoot
inline constexpr int32_t kReportImageMisfitsSlot = 1477;       // stored size, rounded to 256, is not the slot's length
// Two pages under one number: only a damaged header can send a page to an occupied slot.
inline constexpr int32_t kReportPageNumberTaken = 1892;
// A child page that is not one level below its parent: a damaged link that leads up or
// sideways, possibly into a loop that a descent would follow for ever.
inline constexpr int32_t kReportChildLevel = 1895;

// Header, regions and numbers.
inline constexpr int32_t kReportTruncateWithoutAccessLock = 1143;  // truncateToUsed
inline constexpr int32_t kReportNumberInReadMode = 1163;           // nextNumber
inline constexpr int32_t kReportNumberWithoutAccessLock = 1164;    // nextNumber
inline constexpr int32_t kReportNumbersExhausted = 1173;           // the counter's top byte reached 0xFE
inline constexpr int32_t kReportPageInNoRegion = 1735;             // sizeClass
// A header taken from the file breaks the header rules (brokenHeaderRule).
inline constexpr int32_t kReportDamagedHeader = 1740;
inline constexpr int32_t kReportRoomAboveTooLarge = 1781;        // makeRoomAbove: more than one page of the class
inline constexpr int32_t kReportMovedPageEmpty = 1891;           // movePage: the page holds no record
inline constexpr int32_t kReportParentSearchReachedLeaf = 1894;  // movePage

// Disk file and locks.
inline constexpr int32_t kReportShortRead = 2172;             // readExact: fewer bytes than asked
inline constexpr int32_t kReportReadLengthNotBlocks = 2272;   // readAt: not a multiple of 64
inline constexpr int32_t kReportReadFailed = 2277;            // readAt: the system's read service failed
inline constexpr int32_t kReportWriteLengthNotBlocks = 2286;  // writeAt: not a multiple of 64
inline constexpr int32_t kReportNumberLockKind = 2328;        // lockByte: a number lock of a kind other than 0
inline constexpr int32_t kReportReadPositionMissed = 2341;    // readAt: positioning missed the offset
inline constexpr int32_t kReportNumberUnlockKind = 2352;      // unlockByte: a number unlock of a kind other than 0

// Transactions.
inline constexpr int32_t kReportTooManyControlFiles = 2183;  // enrolDataFile: 100 default control files collected
// A pending commit carries a transaction marker, and the control file it names cannot be
// opened (missing, no permission, held too long) or the marker is malformed: whether to
// roll back or forward cannot be known, so the file is left as it is.
inline constexpr int32_t kReportControlFileUnavailable = 2184;

}  // namespace kestrand

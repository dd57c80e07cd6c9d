/*
 * Reads a record into the program's buffer. readWithHold calls the caller's lookup, passes what it
 * finds to readRecordAt, loads the memos on success and spends the one-shot requests through
 * endRead. It repeats the whole lookup while a requested hold is refused. getFilePtr, getKeyPtr
 * and regetFile only build a record number and go through readByNumber.
 */
#include "records/record_read.h"

#include <algorithm>
#include <cstring>

#include "driver/driver.h"
#include "platform/clock.h"
#include "records/end_operation.h"
#include "records/memo_store.h"
#include "records/positions.h"
#include "records/record_image.h"
#include "records/release_step.h"
#include "records/record_reports.h"
#include "records/state_flags.h"
#include "store/corruption.h"
#include "store/data_file_access.h"
#include "tables/data_file_registry.h"

namespace kestrand {

namespace {
// Attempts 1 to 3 run back to back; the pause comes before attempt 4 and each one after it.
constexpr int kImmediateHoldAttempts = 3;
}  // namespace

ErrorCode readRecordAt(DriverContext& ctx, TableState& table, const StoreRecord* found) {
  // Runs before the lookup's result is checked, so a hold on the previous record is let go even
  // when nothing is found.
  releaseStep(table);
  if (found == nullptr) return err::kRecordNotFound;
  const StoreRecord* stored = found;
  RecordNumber number{};
  // A key longer than the table number, whose type byte is not the data-record type, is a key
  // entry; the number in its last bytes names the data record to read.
  if (found->keyLength > kTableNumberBytes && found->bytes()[kTableNumberBytes] != kDataRecordType) {
    number = trailingRecordNumber(*found);
    stored = findDataRecord(ctx, table, number);
    if (stored == nullptr) return err::kRecordNotFound;
  } else {
    // A data record's key ends in its number.
    if (found->keyLength != kTableOwnedPrefixBytes + 4 || found->dataLength() != ctx.recordLength)
      reportCorruption(kReportDataRecordLength);
    // The 4 bytes after the table-owned prefix are the record number as stored, and they are
    // copied without conversion.
    std::copy_n(found->bytes() + kTableOwnedPrefixBytes, 4, number.begin());
  }
  if ((table.stateFlags & kStateHoldRequested) != 0) {
    const uint32_t native = nativeRecordNumber(number);
    // A true result means the number could not be locked. holdRefusedInProcess tells readWithHold
    // to stop retrying at once.
    if (lockNumber(*table.dataFile, native, &table)) {
      table.holdRefusedInProcess = numberHeldByOther(*table.dataFile, native, &table);
      commitPolicy(ctx);
      return err::kRecordIsAlreadyHeld;
    }
    table.stateFlags |= kStateHeld;
  }
  // The data follows the key in the stored record.
  if (ctx.recordLength != 0) std::memcpy(ctx.recordBuffer, stored->bytes() + stored->keyLength, ctx.recordLength);
  toProgramForm(ctx, table, ctx.recordBuffer);
  // PUT later compares this saved image with the stored one to detect another station's change to
  // a watched record.
  table.savedImage.assign(ctx.recordBuffer, ctx.recordBuffer + ctx.recordLength);
  table.currentRecord = number;
  if ((table.stateFlags & kStateWatchRequested) != 0) table.stateFlags |= kStateWatched;
  return 0;
}

ErrorCode loadMemos(DriverContext& ctx, TableState& table) {
  if ((table.stateFlags & kStateNoMemoRequested) != 0) {
    table.stateFlags |= kStateMemosNotLoaded;
    return 0;
  }
  return readMemos(ctx, table, table.currentRecord);
}

void endRead(TableState& table, ErrorCode result) {
  // On 43 the HOLD, WATCH and NOMEMO requests stay set, so the next attempt asks for the hold
  // again.
  if (result != err::kRecordIsAlreadyHeld) table.stateFlags &= ~kStateReadRequests;
}

ErrorCode readWithHold(OperationCall& call, TableState& table, const std::function<const StoreRecord*()>& lookup) {
  DriverContext& ctx = *call.context;
  const bool holding = (table.stateFlags & kStateHoldRequested) != 0;
  const bool endless = ctx.holdSeconds == -1;
  // holdStart is only needed for a timed hold; an endless hold never reads it.
  if (holding && !endless) table.holdStart = platform::ticksSinceStart();
  for (int attempt = 1;; ++attempt) {
    ErrorCode result = readRecordAt(ctx, table, lookup());
    if (result == 0) result = loadMemos(ctx, table);
    if (result != err::kRecordIsAlreadyHeld) {
      endRead(table, result);
      return result;
    }
    const bool timedOut =
        endless ? keepsOthersWaiting()
                : int64_t{ctx.holdSeconds} * 100 < int64_t{platform::ticksSinceStart() - table.holdStart};
    if (timedOut || table.holdRefusedInProcess) {
      // endRead was skipped on 43, so the requests are spent here when the wait gives up.
      table.stateFlags &= ~kStateReadRequests;
      return result;
    }
    // A few attempts at once, then with the entry's short pause, so that a long hold
    // does not keep a processor busy.
    if (attempt >= kImmediateHoldAttempts && call.driver->services.pauseBetweenLockAttempts != nullptr)
      call.driver->services.pauseBetweenLockAttempts();
  }
}

namespace {

ErrorCode readByNumber(OperationCall& call, const RecordNumber& number) {
  DriverContext& ctx = *call.context;
  TableState* table = tableStateOf(ctx);
  if (table == nullptr || !table->dataFile) return err::kFileNotOpen;
  return readWithHold(call, *table, [&]() -> const StoreRecord* {
    // Record number 0 names no record: the lookup finds nothing and readRecordAt returns 35.
    return nativeRecordNumber(number) != 0 ? findDataRecord(ctx, *table, number) : nullptr;
  });
}

}  // namespace

ErrorCode getFilePtr(OperationCall& call) { return readByNumber(call, recordNumberFrom(call.word(0))); }

// Word 0 is the key, which is not used; word 1 is the pointer.
ErrorCode getKeyPtr(OperationCall& call) { return readByNumber(call, recordNumberFrom(call.word(1))); }

ErrorCode regetFile(OperationCall& call) {
  RecordNumber number{};
  // The number is the position's leading bytes, copied as they are.
  const std::string position = positionOfLength(call.text1, number.size());
  std::copy_n(position.begin(), number.size(), number.begin());
  return readByNumber(call, number);
}

}  // namespace kestrand

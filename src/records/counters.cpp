/*
 * Reads and changes the two 32-bit words of a counters record through the record a StoreCursor
 * currently reaches. The cursor is touched only when a word really changes. fetchCounters is the
 * single way in: it reports a record shorter than kCountersDataBytes as corruption but still
 * returns it. Callers answer 0 for a missing record; lowerSecondWord first tries to insert one.
 */
#include "records/counters.h"

#include "records/record_reports.h"
#include "store/corruption.h"

namespace kestrand {

namespace {

StoreRecord* fetchCounters(StoreCursor& cursor) {
  StoreRecord* counters = cursorFetch(cursor);
  if (counters != nullptr && counters->dataLength() < kCountersDataBytes) reportCorruption(kReportCountersTooShort);
  return counters;
}

uint32_t changeCount(StoreCursor& cursor, bool add, uint32_t value) {
  StoreRecord* counters = fetchCounters(cursor);
  if (counters == nullptr) return 0;
  const uint32_t stored = countersCount(*counters);
  // adjustCount passes the delta cast to unsigned, so a negative delta wraps into a subtraction:
  // stored 5 with delta -2 adds 0xFFFFFFFE and gives 3.
  const uint32_t count = add ? stored + value : value;  // wraps as the stored word does
  if (count != stored) {
    setCountersCount(*counters, count);
    cursorTouch(cursor);
  }
  return count;
}

}  // namespace

uint32_t adjustCount(StoreCursor& cursor, int32_t delta) { return changeCount(cursor, true, uint32_t(delta)); }

uint32_t setCount(StoreCursor& cursor, uint32_t value) { return changeCount(cursor, false, value); }

uint32_t secondWord(StoreCursor& cursor) {
  const StoreRecord* counters = fetchCounters(cursor);
  return counters != nullptr ? countersSecondWord(*counters) : 0;
}

uint32_t lowerSecondWord(StoreCursor& cursor, const TableNumber& table, uint8_t subject, uint32_t value,
                         bool keepLowest) {
  StoreRecord* counters = fetchCounters(cursor);
  if (counters == nullptr) {
    // After the insert, the record is fetched again through the same cursor. If that still fails,
    // nothing is written and 0 is answered.
    cursorInsert(cursor, countersRecord(table, subject));
    counters = fetchCounters(cursor);
    if (counters == nullptr) return 0;
  }
  const uint32_t stored = countersSecondWord(*counters);
  uint32_t word = value;
  // 0 is the largest: taking the smaller after subtracting one puts it last.
  if (keepLowest && uint32_t(stored - 1) < uint32_t(value - 1)) word = stored;
  if (word != stored) {
    setCountersSecondWord(*counters, word);
    cursorTouch(cursor);
  }
  return word;
}

}  // namespace kestrand

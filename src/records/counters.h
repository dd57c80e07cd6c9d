// The counters of a table, kept in its CountersRecords (one for the data records, one per
// key) and changed in place through a StoreCursor on each, so that no change needs a
// search. A counter is written back only when its value changes.
#pragma once

#include <cstdint>

#include "store/store_cursor.h"
#include "tables/table_records.h"

namespace kestrand {

// count + delta, written back when it changed; the new count. 0, and nothing written,
// when the counters record is missing.
uint32_t adjustCount(StoreCursor& cursor, int32_t delta);
// The same, setting the count to `value` instead of adding.
uint32_t setCount(StoreCursor& cursor, uint32_t value);

// The second word, 0 when the counters record is missing.
uint32_t secondWord(StoreCursor& cursor);

// Lowers (or, without keepLowest, sets) the second word. A missing counters record is
// first inserted through the cursor with both words 0. Keeping the lowest, 0 counts as
// larger than every other value: 0 never replaces a non-zero word and any non-zero
// value replaces 0. The value now stored (0 when the record still cannot be fetched).
uint32_t lowerSecondWord(StoreCursor& cursor, const TableNumber& table, uint8_t subject, uint32_t value,
                         bool keepLowest);

}  // namespace kestrand

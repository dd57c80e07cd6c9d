// Building one key of an open table from its records: the entries still missing (all
// of them for an INDEX, a dynamic index or a full build) are gathered by one scan of
// the table's records, sorted outside the tree, and inserted in ascending order.
//
// The key counts as incomplete from `start` (its counters' second word) until the build
// completes it, and every commit on the way (a checkpoint every 400 dirty pages, or any
// commit of the file while it runs) finds the key's count and mark in step with its
// entries. Entries refused as duplicates of a unique key leave it incomplete from the
// lowest refused record, and the build answers 40.
//
// Under a deferred BUILD the program gets EVENT:BuildKey as the scan goes on, with the
// progress in the context, and may cancel (93). A failing sort (its run file cannot be
// made, written or read) ends the build with 90 before anything is merged.
#pragma once

#include <cstddef>

#include "driver/driver_context.h"

namespace kestrand::runtime {
class FilterExpression;
}

namespace kestrand {

// Key `k` (its index in the declaration) of the open table, whose data file the caller
// has begun to write; it is the `keyIndex`-th of `keyTotal` keys being built, for
// progress. Only records that pass `filter` (none: all) get entries.
ErrorCode buildKey(DriverContext& ctx, std::size_t k, std::size_t keyIndex, std::size_t keyTotal,
                   const runtime::FilterExpression* filter);

// The same without a filter: the key build PACK and BUILD of a whole file use.
ErrorCode rebuildKeyFromRecords(DriverContext& ctx, std::size_t k, std::size_t keyIndex, std::size_t keyTotal);

// The progress of the build, 0 to 100: the keys done of `keyTotal`, and of the current
// one `done` records scanned of `toDo`.
uint16_t buildProgress(std::size_t keyIndex, std::size_t keyTotal, uint32_t done, uint32_t toDo);

}  // namespace kestrand

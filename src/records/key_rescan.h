// Rebuilding one key of an open table from its data records by a plain rescan, for PACK
// and BUILD until the key build with its external sort takes over.
#pragma once

#include <cstddef>

#include "driver/driver_context.h"

namespace kestrand {

// Erases every entry of key `k` (its index in the declaration), then makes one for each
// data record whose value is not null under OPT; the key's count becomes the number of
// entries and its second word 0 (complete). Dynamic indexes are left alone. On a unique
// key a value met a second time gets no second entry and the result is 40 (the key
// stays complete for every other value). `position` and `count` (the keys rebuilt from 1,
// of how many) serve progress reports, which this rebuild does not make.
ErrorCode rebuildKeyByRescan(DriverContext& ctx, std::size_t k, std::size_t position, std::size_t count);

}  // namespace kestrand

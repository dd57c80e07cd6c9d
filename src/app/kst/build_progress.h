// The driver's own progress of a key build (PACK, BUILDfile, BUILDkey) on a progress
// bar: the build is requested deferred and run at once through BUILDevent, and the
// driver tells the percentage done as it scans the records (EVENT:BuildKey).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "app/kst/driver_failure.h"
#include "app/kst/opened_table.h"
#include "app/kst/progress_bar.h"

namespace kestrand::kst {

// Operation `code` on `table`, its progress on `bar` when the bar is shown; otherwise
// simply the operation. The failure, code 0 when it went.
DriverFailure operateShowingProgress(OpenedTable& table, ProgressBar& bar, int32_t code,
                                     std::initializer_list<std::intptr_t> args = {});

}  // namespace kestrand::kst

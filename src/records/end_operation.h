// The step the driver entry runs after every operation on a context (a service the
// composition root hands the driver): the commit policy of the record layer.
#pragma once

#include <cstdint>

#include "driver/driver_context.h"

namespace kestrand {

ErrorCode endOperation(DriverContext& ctx, int32_t code);

// Commits the open table's changes and gives up the access lock, unless STREAM (fewer
// than 40 dirty pages and 5000 deferrals) or a deferred BUILD running on the table's
// data file (by this context or another) defers it. The
// commit's result, or 0. A deferred batch whose forced commit fails is remembered
// (TableState::failedStreamCommit), since the operations that made it were already
// reported as done.
ErrorCode commitPolicy(DriverContext& ctx);

}  // namespace kestrand

// EMPTY: every record of an open table goes; the table, its number, its definition and
// its character tables stay.
#pragma once

#include "driver/driver_context.h"

namespace kestrand {

ErrorCode emptyTable(DriverContext& ctx);

}  // namespace kestrand

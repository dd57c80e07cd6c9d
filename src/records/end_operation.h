// The step the driver entry runs after every operation on a context (a service the
// composition root hands the driver): the commit policy of the record layer.
#pragma once

#include <cstdint>

#include <array>

#include "driver/driver_context.h"
#include "driver/operation_table.h"

namespace kestrand {

ErrorCode endOperation(DriverContext& ctx, int32_t code);

// The handlers the record layer offers: none yet (record operations, keys, sequences,
// memos, builds, holds and locks, options and properties are still to come).
inline constexpr std::array<HandlerRow, 0> kRecordHandlers{};

}  // namespace kestrand

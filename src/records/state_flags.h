// The record layer's flags of an open table (TableState::stateFlags). A table is open
// exactly while its context holds a TableState, so "table open" needs no bit of its own.
#pragma once

#include <cstdint>

namespace kestrand {

inline constexpr uint32_t kStateHoldRequested = 0x002;   // HOLD for the next read
inline constexpr uint32_t kStateHeld = 0x004;            // the current record is held by this context
inline constexpr uint32_t kStateWatchRequested = 0x008;  // WATCH for the next read
inline constexpr uint32_t kStateWatched = 0x010;         // the saved image is a watched copy
inline constexpr uint32_t kStateNoMemoRequested = 0x020; // NOMEMO for the next read
inline constexpr uint32_t kStateMemosNotLoaded = 0x040;  // the current record's memos were not read
// The full-build switch is DriverContext::fullBuild: it outlives the open table.

// The one-shot requests a read consumes (unless it ends with Record Is Already Held).
inline constexpr uint32_t kStateReadRequests = kStateHoldRequested | kStateWatchRequested | kStateNoMemoRequested;

}  // namespace kestrand

// Bringing a DataFile up to date with its file: noticing other processes' commits and
// completing (roll forward) or discarding (roll back) a commit that a process left
// unfinished. A reading process never writes: it reads the old or the new state and
// leaves the repair to the next writer.
#pragma once

#include <cstdint>

#include "store/data_file.h"

namespace kestrand {

// The answer of a refresh whose file does not begin with a header (no file error: the
// open makes it Invalid Data File).
inline constexpr int32_t kRefreshFoundNoHeader = 1;

// Called by lockAndRefresh with the access lock held: 0, or kRefreshFoundNoHeader when
// the first 512 bytes are not a header.
int32_t refreshFromDisk(DataFile& dataFile);

// What the last refresh decided about a commit area still pending in the file, which
// the next access in write mode carries out: nothing pending; roll forward (the header
// and the relocation list in memory give the new state); or roll back (the header at
// offset 0 gives the last committed state).
enum class PendingCommit { none, rollForward, rollBack };
PendingCommit pendingCommit(const DataFile& dataFile);

}  // namespace kestrand

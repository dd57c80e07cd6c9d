// What a data file's header says, read the way the structural checker reads: read
// only, denying nothing, holding a reader slot (so a commit of another process waits),
// never writing. A commit left pending is looked through to the state the next access
// resolves it to, and named.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/kst/driver_failure.h"

namespace kestrand::kst {

struct RegionUse {
  int sizeClass = 0;   // pages of sizeClass x 256 bytes
  uint32_t pages = 0;  // slots in the region
};

enum class PendingState { none, rollForward, rollBack };

struct FileSummary {
  uint64_t size = 0;  // bytes
  bool encrypted = false;
  uint32_t pages = 0;   // slots in all regions: the pages of the record tree
  uint32_t levels = 0;  // of the record tree; 0 when it has no page yet
  std::vector<RegionUse> regions;  // those in use, smallest pages first
  PendingState pending = PendingState::none;
  int32_t changeCount = 0;
  uint32_t lastNumber = 0;  // the last table or record number handed out
};

// The summary of the data file at `path`; the failure when it cannot be opened
// (a damaged header or tree page is reported as "Invalid Data File" with the problem
// in `problem`).
DriverFailure summarizeFile(const std::string& path, const std::string& password, FileSummary& out,
                            std::string& problem);

}  // namespace kestrand::kst

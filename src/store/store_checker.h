// A structural check of a data file on disk, independent of the page cache: header,
// regions, every slot a reachable tree page of its class whose image parses exactly,
// keys ascending across the whole tree, separators, levels and the sentinel.
//
// The check reads as a reader does: it holds a reader slot from start to end, so a
// commit of another process waits for it, and it never writes. A commit left pending in
// the file is no damage: the check sees the state that the next access resolves it to
// (the new state read through the commit area, or the last committed one) and says so
// in a note. Used by the kstcheck tool and by tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrand {

struct StoreCheck {
  std::vector<std::string> problems;  // empty when the file is sound
  std::vector<std::string> notes;     // worth knowing, not damage: a pending commit
  uint32_t pages = 0;
  uint32_t levels = 0;
  // Key and data of every record but the sentinel, in key order, when asked for.
  std::vector<std::pair<std::string, std::string>> records;
  uint64_t recordCount = 0;

  bool sound() const { return problems.empty(); }
};

// Catches the storage core's corruption reports as problems whatever the process's
// errorExit state, and leaves that state and the process's error state as it found them.
StoreCheck checkDataFile(const std::string& path, const std::string& password, bool collectRecords = false);

}  // namespace kestrand

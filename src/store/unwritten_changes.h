// Changes a reader makes to its own cache only, to learn what they would do to the file
// without making them (the dry run of a removal). While an UnwrittenChanges lives, a
// DataFile opened to read (its reader slot held, so no commit of another process can
// come between) takes inserts and erasures as a writer's cache would, and can say where
// a commit of them would end the file. Nothing can reach the disk: the file is open
// read-only, and its header counts as not valid, so that any commit only abandons.
// The end drops every change and gives the reader slot up.
#pragma once

#include <cstdint>

#include "store/data_file.h"

namespace kestrand {

class UnwrittenChanges {
 public:
  // `dataFile` must be open to read; its reader slot is taken here when not held.
  explicit UnwrittenChanges(DataFile& dataFile);
  ~UnwrittenChanges();
  UnwrittenChanges(const UnwrittenChanges&) = delete;
  UnwrittenChanges& operator=(const UnwrittenChanges&) = delete;

  // 0 when the changes can be made; else the error of taking the reader slot.
  int32_t status() const { return status_; }

  // Where the used part of the file would end after a commit of the changes: every
  // changed page placed in a slot of its size and the regions compacted, as the commit
  // does, in memory. The header then holds the regions as that commit would leave them.
  uint32_t usedEndAfterCommit();

 private:
  DataFile& dataFile_;
  int32_t status_ = 0;
};

}  // namespace kestrand

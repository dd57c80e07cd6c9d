/*
 * Releases the table's current record: the record number is unlocked only when kStateHeld is set
 * and a data file is open, while the flags and current record are always cleared.
 */
#include "records/release_step.h"

#include "records/state_flags.h"
#include "store/data_file_access.h"

namespace kestrand {

void releaseStep(TableState& table) {
  if ((table.stateFlags & kStateHeld) != 0) {
    if (table.dataFile) unlockNumber(*table.dataFile, nativeRecordNumber(table.currentRecord), &table);
    table.stateFlags &= ~kStateHeld;
  }
  table.stateFlags &= ~(kStateWatched | kStateMemosNotLoaded);
  table.currentRecord = RecordNumber{};
}

}  // namespace kestrand

#include "store/unwritten_changes.h"

#include "store/commit.h"
#include "store/data_file_access.h"
#include "store/page_allocation.h"
#include "store/page_cache.h"

namespace kestrand {

UnwrittenChanges::UnwrittenChanges(DataFile& dataFile) : dataFile_(dataFile) {
  status_ = lockAndRefresh(dataFile_, true);
  if (status_ != 0) return;
  dataFile_.setHeaderValid(false);
  dataFile_.setReadMode(false);  // the reader slot stays held: no writer byte is taken
}

UnwrittenChanges::~UnwrittenChanges() {
  if (status_ != 0) return;
  // Everything changed goes; the header is read again by the next access.
  dataFile_.setModified(false);
  dropCache(dataFile_);
  dataFile_.header().clearSignature();
  dataFile_.setReadMode(true);
  dataFile_.setHeaderValid(true);
  releaseAccess(dataFile_);
}

uint32_t UnwrittenChanges::usedEndAfterCommit() {
  placeDirtyPages(dataFile_);
  compactRegions(dataFile_);
  return endOfUsed(dataFile_.header());
}

}  // namespace kestrand

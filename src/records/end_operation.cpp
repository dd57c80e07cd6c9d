#include "records/end_operation.h"

#include "store/commit.h"
#include "store/data_file_access.h"
#include "tables/table_state.h"

namespace kestrand {

namespace {
constexpr uint32_t kStreamDirtyPages = 40;
constexpr uint32_t kStreamDeferrals = 5000;
}  // namespace

// The commit policy: after every operation on an open table its changes are committed
// and the access lock given up, so that no table holds the file between operations;
// STREAM and a running deferred BUILD defer the commit. (The BLOB touch marks arrive
// with the record operations.)
ErrorCode endOperation(DriverContext& ctx, int32_t) {
  TableState* table = tableStateOf(ctx);
  if (table == nullptr) return 0;
  DataFile* dataFile = table->dataFile.get();
  const bool streaming = (ctx.optionFlags & kFlagStream) && dataFile != nullptr &&
                         dataFile->cache.dirtyPageCount < kStreamDirtyPages && table->deferralCounter < kStreamDeferrals;
  if (streaming || (ctx.optionFlags & kFlagBuildRunning)) {
    ++table->deferralCounter;
    return 0;
  }
  table->deferralCounter = 0;
  if (dataFile == nullptr) return 0;
  ErrorCode result = commit(*dataFile).asResult();
  endAccess(*dataFile);
  return result;
}

}  // namespace kestrand

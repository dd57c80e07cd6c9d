#include "records/end_operation.h"

#include "filelayer/operation_code.h"
#include "store/commit.h"
#include "store/data_file_access.h"
#include "tables/table_rebuild.h"
#include "tables/table_state.h"

namespace kestrand {

namespace {
constexpr uint32_t kStreamDirtyPages = 40;
constexpr uint32_t kStreamDeferrals = 5000;
}  // namespace

ErrorCode commitPolicy(DriverContext& ctx) {
  TableState* table = tableStateOf(ctx);
  if (table == nullptr) return 0;
  DataFile* dataFile = table->dataFile.get();
  const bool streaming = (ctx.optionFlags & kFlagStream) && dataFile != nullptr &&
                         dataFile->cache.dirtyPageCount < kStreamDirtyPages && table->deferralCounter < kStreamDeferrals;
  // A deferred BUILD (this context's, or another's on the same data file) holds the
  // file from its start to its end: nothing else commits it or lets go of it meanwhile.
  if (streaming || (ctx.optionFlags & kFlagBuildRunning) || dataFileBuildsElsewhere(ctx)) {
    ++table->deferralCounter;
    return 0;
  }
  const bool deferredBefore = table->deferralCounter != 0;
  table->deferralCounter = 0;
  if (dataFile == nullptr) return 0;
  ErrorCode result = commit(*dataFile).asResult();
  endAccess(*dataFile);
  if (result != 0 && deferredBefore && table->failedStreamCommit == 0) table->failedStreamCommit = result;
  return result;
}

// After every operation on an open table its changes are committed and the access lock
// given up, so that no table holds the file between operations. A record read or written
// also ends what the BLOB operations marked as touched, deferred commit or not.
ErrorCode endOperation(DriverContext& ctx, int32_t code) {
  const ErrorCode result = commitPolicy(ctx);
  switch (code) {
    case opAdd: case opAppend: case opDelete: case opGetFileKey: case opGetFilePtr: case opGetKeyPtr:
    case opNext: case opPut: case opPrevious: case opPutFilePtr: case opRegetFile: case opRegetKey:
      for (const auto& memo : ctx.memos)
        if (memo->isBlob()) memo->touched = 0;
      break;
    default:
      break;
  }
  return result;
}

}  // namespace kestrand

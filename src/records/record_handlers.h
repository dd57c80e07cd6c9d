// The handlers the record layer offers the driver, by operation code.
#pragma once

#include "driver/operation_table.h"
#include "records/blob_operations.h"
#include "records/holds_and_locks.h"
#include "records/key_build_handlers.h"
#include "records/key_reads.h"
#include "records/positions.h"
#include "records/record_read.h"
#include "records/record_write.h"
#include "records/saved_state.h"
#include "records/sequence.h"
#include "records/transaction_operations.h"

namespace kestrand {

// Maps each operation code to the handler that serves it. Some codes share one handler: opHoldFile
// and opHoldFileSec both go to holdFile, opLockFile and opLockFileSec both go to lockTable, and
// opPointerKey goes to pointerFile. The table holds only the record layer's operations.
inline constexpr HandlerRow kRecordHandlers[] = {
    {opAdd, addRecord},
    {opAppend, appendRecord},
    {opPut, putRecord},
    {opPutFilePtr, putFilePtr},
    {opDelete, deleteRecord},
    {opGetFilePtr, getFilePtr},
    {opGetKeyPtr, getKeyPtr},
    {opRegetFile, regetFile},
    {opGetFileKey, getFileKey},
    {opRegetKey, regetKey},
    {opDuplicate, duplicate},
    {opDuplicateKey, duplicateKey},
    {opHoldFile, holdFile},
    {opHoldFileSec, holdFile},
    {opRelease, releaseRecord},
    {opWatch, watchRecord},
    {opLockFile, lockTable},
    {opLockFileSec, lockTable},
    {opUnlock, unlockTable},
    {opLogout, logout},
    {opCommit, commitLogout},
    {opRollback, rollbackLogout},
    {opFlush, flushTable},
    {opInView, inView},
    {opEndView, endView},
    {opNoMemo, noMemo},
    {opBlobSize, blobSize},
    {opBlobYield, blobYield},
    {opBlobTake, blobTake},
    {opBlobGetProp, setBlobProperty},  // 78 writes a property
    {opBlobSetProp, getBlobProperty},  // 79 reads one
    {opSetFile, setFile},
    {opSetFileKey, setFileKey},
    {opSetFilePtr, setFilePtr},
    {opSetKey, setKey},
    {opSetKeyKey, setKeyKey},
    {opSetKeyPtr, setKeyPtr},
    {opSetKeyKeyPtr, setKeyKeyPtr},
    {opResetFile, resetFile},
    {opResetKey, resetKey},
    {opNext, nextRecord},
    {opPrevious, previousRecord},
    {opSkip, skipRecords},
    {opEof, endOfFile},
    {opBof, beginningOfFile},
    {opPositionFile, positionFile},
    {opPositionKey, positionKey},
    {opPointerFile, pointerFile},
    {opPointerKey, pointerFile},  // the key is not used
    {opRecordsFile, recordsFile},
    {opRecordsKey, recordsKey},
    {opBytes, dataFileBytes},
    {opGetState, getState},
    {opRestoreState, restoreState},
    {opFreeState, freeState},
    {opBuildKey, buildKeyHandler},
    {opBuildDyn, buildDynamicHandler},
    {opBuildDynFilter, buildFilteredHandler},
};

}  // namespace kestrand

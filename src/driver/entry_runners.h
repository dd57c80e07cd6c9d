// The entry's own work around the handlers of some operations, named in the operation
// rows: what is set in the context before the handler runs, the checks the entry makes
// itself, deferral, retries, and the registry status after success. Each runs the
// handler it is given; without one the operation answers 80 and nothing is prepared.
#pragma once

#include "driver/operation_call.h"

namespace kestrand {

ErrorCode runBuild(OperationCall& call, Handler handler);         // BUILDs and PACK: 76, deferral
ErrorCode runClose(OperationCall& call, Handler handler);         // registry status 0
ErrorCode runCopyOrRename(OperationCall& call, Handler handler);  // an empty name does nothing
ErrorCode runCreate(OperationCall& call, Handler handler);        // 54 without the attribute
ErrorCode runHoldFile(OperationCall& call, Handler handler);      // hold seconds := -1
ErrorCode runHoldFileSec(OperationCall& call, Handler handler);   // hold seconds := the argument
ErrorCode runLockFile(OperationCall& call, Handler handler);      // again while 32
ErrorCode runLockFileSec(OperationCall& call, Handler handler);   // again each second until the limit
ErrorCode runOpenOrShare(OperationCall& call, Handler handler);   // 45 without a name; mode, registry
ErrorCode runSetFile(OperationCall& call, Handler handler);       // order key := none
ErrorCode runSetFileKey(OperationCall& call, Handler handler);    // ... and SET key
ErrorCode runSetFilePtr(OperationCall& call, Handler handler);    // ... and SET pointer
ErrorCode runSetKey(OperationCall& call, Handler handler);        // order key := the key
ErrorCode runSetKeyPtr(OperationCall& call, Handler handler);     // ... and SET pointer
ErrorCode runResetFile(OperationCall& call, Handler handler);     // order key := none, RESET text
ErrorCode runResetKey(OperationCall& call, Handler handler);      // order key := the key, RESET text
ErrorCode runBytes(OperationCall& call, Handler handler);         // the record length when current
ErrorCode runSend(OperationCall& call, Handler handler);          // "REGISTER"
ErrorCode runSetProperty(OperationCall& call, Handler handler);   // property 29510

// Hands an operation on a block with a context to its handler by its row: the runner,
// or the handler alone. call.context is the block's context; afterwards it is the
// context in use (none when the operation destroyed it).
ErrorCode dispatchOperation(OperationCall& call);

}  // namespace kestrand

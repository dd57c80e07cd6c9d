// The operations that bracket changes in a transaction or force them to disk: LOGOUT,
// COMMIT, ROLLBACK, FLUSH, INVIEW and ENDVIEW, on the open table of the call's context.
// The driver entry checks their preconditions (an open table; LOGOUT active for COMMIT
// and ROLLBACK) and keeps the LOGOUT, STREAM and view bits of the context's state.
#pragma once

#include "driver/operation_call.h"

namespace kestrand {

// Enrols the table's data file in the process's transaction and leaves read mode, so
// that the write access of its next change stays held until COMMIT or ROLLBACK.
ErrorCode logout(OperationCall& call);
// Commits every enrolled file as one transaction; the commit's result.
ErrorCode commitLogout(OperationCall& call);
// Discards every enrolled file's changes; 0.
ErrorCode rollbackLogout(OperationCall& call);
// Commits the table's data file now. A STREAM batch whose forced commit was lost is
// reported first (and forgotten), since the operations that made it answered 0.
ErrorCode flushTable(OperationCall& call);
// Marks the start of a view, unless STREAM is in effect.
ErrorCode inView(OperationCall& call);
// FLUSH when INVIEW marked a view, else nothing (0).
ErrorCode endView(OperationCall& call);

}  // namespace kestrand

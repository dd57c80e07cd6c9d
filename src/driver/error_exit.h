// The driver entry's errorExit. A consistency failure of the storage core unwinds as
// DriverUnwind to the innermost operation's exit point (a catch in the entry); each
// entry call keeps its caller's exit state and puts it back before it returns, so
// that nested operations never end an outer one.
#pragma once

#include <string>

#include "filelayer/error_state.h"
#include "filelayer/file_control_block.h"
#include "store/corruption.h"

namespace kestrand {

// The caller's exit state: whether an exit is armed at all (none outside every
// operation) and the table that corruption reports name.
class ErrorExitScope {
 public:
  ErrorExitScope() : savedArmed_(errorExitArmed()), savedName_(corruptionFileName()) {}
  ~ErrorExitScope() { restore(); }
  ErrorExitScope(const ErrorExitScope&) = delete;
  ErrorExitScope& operator=(const ErrorExitScope&) = delete;

  void restore();

 private:
  bool savedArmed_;
  std::string savedName_;
  bool restored_ = false;
};

struct Driver;

// What an exit point does with an unwinding: the block's context keeps the report
// number, the changes its table has pending are dropped through the driver's service
// (so that nothing half done is ever committed), a running deferred BUILD is told that
// it ended; the operation ends with 90, or 37 when the block has no context.
ErrorCode takeUnwinding(const Driver& driver, FileControlBlock& block, const DriverUnwind& unwind);

// What an exit point does with a failed allocation (std::bad_alloc): the same as with an
// unwinding, since the operation stopped as suddenly, but the context keeps
// kFailureMemoryShortage and the operation ends with 8, whose text the file error
// details carry too.
ErrorCode takeMemoryShortage(const Driver& driver, FileControlBlock& block);

// The error and file error details of an operation refused because its context ran out
// of memory: 8.
ErrorCode repeatMemoryShortage();

}  // namespace kestrand

// For tools that read a data file outside any driver operation (the checkers, a dry
// run): arms the errorExit while it lives, so that the storage core's corruption
// reports come back to the tool as unwinding instead of ending the process, and puts
// back the armed state and the process's error state it found.
#pragma once

#include "filelayer/error_state.h"
#include "store/corruption.h"

namespace kestrand {

class ArmedForCheck {
 public:
  ArmedForCheck() : wasArmed_(errorExitArmed()), errorState_(saveErrorState()) { armErrorExit(); }
  ~ArmedForCheck() {
    if (!wasArmed_) disarmErrorExit();
    restoreErrorState(errorState_);
  }
  ArmedForCheck(const ArmedForCheck&) = delete;
  ArmedForCheck& operator=(const ArmedForCheck&) = delete;

 private:
  bool wasArmed_;
  ErrorState errorState_;
};

}  // namespace kestrand

// The step that lets go of the current record: the first step of every read, of ADD's
// storing and of PUTfileptr, and the last of DELETE.
#pragma once

#include "tables/table_state.h"

namespace kestrand {

// Unlocks a record this context holds, clears the watched and memos-not-loaded flags and
// forgets the current record.
void releaseStep(TableState& table);

}  // namespace kestrand

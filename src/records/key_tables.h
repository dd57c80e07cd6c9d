// The character tables a table's keys are weighted with: those its locale record
// stores, or the runtime's current ones when it stores none.
#pragma once

#include "records/key_value.h"
#include "tables/table_state.h"

namespace kestrand {

KeyCollation keyCollation(TableState& table);

}  // namespace kestrand

// COPY and RENAME of a table: a duplicate of the table under a new full name, in the
// same data file or another one (created when missing), or the table moved there. When
// neither name names a table, the whole physical file is copied or moved instead.
#pragma once

#include <string>

#include "driver/driver_context.h"

namespace kestrand {

// Works on a closed table: opens the source itself and closes it again. `move` is
// RENAME. A RENAME that fails leaves both files as they were; a COPY that fails leaves
// an existing target table in place. COPY of a table onto its own full name does
// nothing. Either file taking part in a transaction refuses the operation (56).
ErrorCode copyTable(DriverContext& ctx, const std::string& newName, bool move);

}  // namespace kestrand

// PACK, and BUILD of a whole file: every key of a table rebuilt, and with PACK the file
// cut after its last used page.
#pragma once

#include <cstddef>

#include "driver/driver_context.h"

namespace kestrand {

// Rebuilds key `key` (its index in the declaration) of the open table from its
// records; `position` counts the keys rebuilt from 1, of `count`. 0 or the failure.
using KeyRebuild = ErrorCode (*)(DriverContext& ctx, std::size_t key, std::size_t position, std::size_t count);

// On a closed table opens it read and write, deny write, and closes it again; an open
// one must have been opened for reading and writing (else 5). Rebuilds every key but
// INDEX keys in declaration order through `rebuildKey` (none: the keys stay as the
// writes kept them), stopping at the first failure;
// with `pack` then commits and shortens the file. With the full-build flag the
// character tables are written anew from the runtime's current ones first.
ErrorCode rebuildTable(DriverContext& ctx, bool pack, KeyRebuild rebuildKey);

}  // namespace kestrand

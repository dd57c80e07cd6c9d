// The frame every BUILD runs in (PACK, BUILD of a whole file, and the builds of one
// key), and the rebuild of every key of a table through it.
#pragma once

#include <cstddef>
#include <functional>

#include "driver/driver_context.h"

namespace kestrand {

// Rebuilds key `key` (its index in the declaration) of the open table from its
// records; `position` counts the keys rebuilt from 1, of `count`. 0 or the failure.
using KeyRebuild = ErrorCode (*)(DriverContext& ctx, std::size_t key, std::size_t position, std::size_t count);

// On a closed table opens it read and write, deny write, and closes it again (also
// when the work unwinds: the error exit lets it go); an open one must have been opened
// for reading and writing (else 5). Then begins writing and runs `work`. Every BUILD
// ends the full-build request. Under a deferred BUILD the program is told the end:
// a failure is posted, EVENT:BuildDone is sent, and a non-zero answer turns a result
// of 0 into 93. While the work runs under a deferred BUILD, other tables of the same
// data file wait (92), so that nothing commits or lets go of the file in the middle.
ErrorCode runBuildFrame(DriverContext& ctx, const std::function<ErrorCode()>& work);

// Through the frame: with the full-build request the character tables are written
// anew from the runtime's current ones, and every key emptied and marked to be rebuilt
// with them in the same change; then every key but INDEX keys is rebuilt in
// declaration order through `rebuildKey` (none: the keys stay as the writes kept them),
// stopping at the first failure; with `pack` the file is then committed and shortened.
ErrorCode rebuildTable(DriverContext& ctx, bool pack, KeyRebuild rebuildKey);

// Whether another context runs a deferred BUILD on the data file of ctx's table.
bool dataFileBuildsElsewhere(const DriverContext& ctx);
// 92 when another context runs a deferred BUILD on the data file `path` names, else 0.
// Asked before a file is acquired: letting go of it again would commit the build's
// changes or give up its access lock.
ErrorCode refuseWhileBuildingElsewhere(const DriverContext& ctx, const std::string& path);

}  // namespace kestrand

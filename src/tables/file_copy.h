// Copying or moving a whole data file, for COPY and RENAME of a file named without a
// table.
#pragma once

#include <string>

#include "driver/driver_context.h"

namespace kestrand {

// A target path of COPY or RENAME, upper-cased as those take it: an existing file or
// directory as the data files' paths resolve, else the file in its resolved directory,
// under the name as given.
std::string resolveTargetPath(const std::string& path);

// The source is the context's file, the target a file name or an existing directory
// (the source's file name is then kept). A copy holds a reader slot on the source
// throughout, so that no commit of another process lands in the middle of it, and
// replaces a target only when it can open it exclusively; a copy or move onto the
// same file (by device and inode) does nothing. A move is the system's rename, refused
// while anything else holds the source and onto an existing target (5).
ErrorCode copyWholeFile(const DriverContext& ctx, const std::string& newName, bool move);

}  // namespace kestrand

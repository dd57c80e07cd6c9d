// The driver's operations on a whole table that run on a closed table: REMOVE, COPY and
// RENAME. Each opens the table itself (taking its stored definition, as nothing is
// declared), does its work and closes it again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/kst/command.h"
#include "app/kst/driver_failure.h"

namespace kestrand::kst {

// Runs operation `code` on table `table` (as stored) of the data file at `path`;
// `newName` is the full name COPY and RENAME take. The failure, code 0 when it went.
DriverFailure runOnClosedTable(int32_t code, const std::string& path, const std::string& table,
                               const std::string& password, const std::optional<std::string>& newName = std::nullopt);

// The full name a table `table` (as stored) of `path` is copied or moved to, from what
// the user typed (UTF-8): a full name "FILE2\!TABLE2" as given; a path (it holds a "/"
// or ends in ".kst") names another data file, where the table keeps its name; any
// other word is a new table name in the same file. None when a character cannot be
// held in Windows-1252.
std::optional<std::string> targetFullName(const std::string& path, const std::string& table, const std::string& typed);

// kst copy and kst rename: FILE TABLE NEWNAME through COPY (`code` opCopy) or RENAME.
int copyOrRenameTable(int32_t code, const Options& options, Io& io);

}  // namespace kestrand::kst

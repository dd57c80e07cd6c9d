// Full table names: the data-file part, the separator "\!" and the table name. A name
// without the separator names the table "UNNAMED" of its file.
#pragma once

#include <string>
#include <string_view>

#include "filelayer/error_state.h"
#include "filelayer/full_name.h"
#include "platform/long_path.h"
#include "store/record_tree.h"

namespace kestrand {

inline constexpr std::string_view kUnnamedTable = "UNNAMED";
inline constexpr std::string_view kDataFileExtension = ".KST";
// The longest data-file path: the longest the system opens. The data file stores no
// path, so only the system bounds it.
inline constexpr std::size_t kMaxPathLength = platform::kMaxFullPath;
// The longest table name a data file can store: its name record's key (0xFE and the
// name) must fit the record tree.
inline constexpr std::size_t kMaxTableNameLength = kMaxTreeKeyLength - 1;

struct TableName {
  std::string path;       // the data file, completed to a full path with ".KST"
  std::string tableName;  // upper-cased; "UNNAMED" when the full name has no separator
  bool separated = false; // the full name held a separator
};

// Splits a full table name. The first "\!" whose prefix is not an existing directory
// is the separator (so a directory whose name begins with "!" never splits the
// name); the table part is upper-cased through the runtime's case map; the file part
// is completed with completeFilePath and ".KST". 45 for a file part or a table name
// that is too long.
ErrorCode splitTableName(const std::string& fullName, TableName& out);

// The runtime's path completion: relative names resolve against the current
// directory ("/" separates directories; there are no drives here), "." and ".." are
// resolved as the system resolves them (a ".." after a symbolic link leads to the
// parent of its target; platform::normalPath), and a base name without extension gets
// `defaultExtension` (a name ending in "." keeps an empty one). 45 for a name or
// result longer than kMaxPathLength.
ErrorCode completeFilePath(const std::string& name, std::string_view defaultExtension, std::string& out);

// The data file a completed path opens. The data files come from a file system that
// ignores letter case, so a path that does not exist as given is resolved the way the
// long path is (each missing component by its only case-insensitive match): "shop"
// then finds "Shop.kst". A path that still finds nothing is kept as given, so a new
// file takes the name as the program wrote it.
std::string resolveDataFilePath(const std::string& path);

// "path" for "UNNAMED", else "path\!TABLE".
std::string canonicalFullName(const TableName& name);

}  // namespace kestrand

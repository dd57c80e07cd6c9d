// The long path of a file: its full path with each component that exists spelled as
// the directory stores it. The data files come from a case-insensitive file system,
// so a name typed in another letter case is served when it is unambiguous.
#pragma once

#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrand::platform {

// The longest full path the full-path service gives: the longest the system opens
// (PATH_MAX counts the closing NUL).
inline constexpr std::size_t kMaxFullPath = PATH_MAX - 1;

// An absolute path with "." and repeated "/" folded and each ".." taken as the system
// takes it: the parent of the directory that the path before it reaches, so after a
// symbolic link the parent of the link's target, never just the text before the
// link. A ".." that the system could not follow (after a missing component or a
// file) stays, and so does the rest. A trailing "/" stays.
std::string normalPath(std::string_view absolutePath);

// The path made absolute against the current directory ("" is the current directory)
// and brought to normalPath. None when the current directory cannot be read or the
// result is longer than kMaxFullPath.
std::optional<std::string> fullPath(std::string_view path);

// What resolveLongPath made of a path.
struct LongPath {
  std::string path;
  // A component holding "*" or "?" matched more than one name: it names no one file,
  // and it stays as given with the components after it.
  bool ambiguous = false;
};

// fullPath, then each component from the first on: one that exists keeps its
// spelling; otherwise one holding "*" or "?" takes the one name it matches, and any
// other takes the spelling of its only case-insensitive match; ".." goes to the
// parent of the directory reached so far, as in normalPath. A component that finds
// nothing, or more than one name, stays as given, and so do the ones after it. When
// the full path cannot be made the path comes back unchanged.
LongPath resolveLongPath(std::string_view path);

// resolveLongPath's path alone.
std::string longPath(std::string_view path);

}  // namespace kestrand::platform

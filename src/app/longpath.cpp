#include "app/longpath.h"

#include "filelayer/error_state.h"
#include "platform/long_path.h"

namespace kestrand {

std::string LONGPATH(std::string_view path) {
  clearError();
  platform::LongPath resolved = platform::resolveLongPath(path);
  // A wildcard that matches several files names no one file, and taking any of them
  // would change a file the user may not have meant. Files do match, so "File Not
  // Found" would be untrue; what was given is no usable name of one file: "Invalid
  // Filename".
  if (resolved.ambiguous) postError(err::kInvalidFilename);
  return std::move(resolved.path);
}

}  // namespace kestrand

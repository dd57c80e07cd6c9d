/*
 * Opens the file write-only with read and write sharing, creating it when missing, and appends the
 * bytes in one call; empty bytes still create the file.
 */
#include "platform/append_file.h"

#include "platform/os_file.h"

namespace kestrand::platform {

bool appendToFile(const std::string& path, std::string_view bytes) {
  OpenMode mode;
  mode.read = false;
  mode.write = true;
  mode.shareRead = true;
  mode.shareWrite = true;
  mode.disposition = Disposition::openAlways;
  mode.randomAccess = false;
  OsFile file;
  if (!file.open(path, mode)) return false;
  std::size_t done = 0;
  return bytes.empty() || file.appendAtEnd(bytes.data(), bytes.size(), done);
}

}  // namespace kestrand::platform

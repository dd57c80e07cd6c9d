/*
 * Asks the kernel which lock another open of a file would meet on a byte range, using open file
 * description locks. Each query opens the file read-only afresh and closes it before returning, so
 * locks held through any other open, the caller's own included, count as conflicts.
 */
#include "support/lock_probe.h"

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace kestrand::testing_support {

namespace {
// The first lock of another open that a write lock on the range would meet.
struct flock conflictingLock(const std::string& path, uint64_t offset, uint64_t length) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  struct flock region {};
  // Asking about a write lock makes both read and write locks held elsewhere count as conflicts.
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  region.l_start = static_cast<off_t>(offset);
  region.l_len = static_cast<off_t>(length);
  // With no conflict the kernel sets l_type to F_UNLCK; otherwise region describes a conflicting
  // lock.
  int rc = ::fcntl(fd, F_OFD_GETLK, &region);
  ::close(fd);
  if (rc != 0) throw std::runtime_error("F_OFD_GETLK failed");
  return region;
}
}  // namespace

bool lockedByOthers(const std::string& path, uint64_t offset, uint64_t length) {
  struct flock region = conflictingLock(path, offset, length);
  // Requiring the same start and length means a larger or merged lock covering the range is not
  // reported as a lock on exactly that range.
  return region.l_type != F_UNLCK && static_cast<uint64_t>(region.l_start) == offset &&
         static_cast<uint64_t>(region.l_len) == length;
}

bool byteLockedByOthers(const std::string& path, uint64_t offset) {
  return conflictingLock(path, offset, 1).l_type != F_UNLCK;
}

}  // namespace kestrand::testing_support

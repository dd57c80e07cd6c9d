/*
 * Makes and uses a scratch file that has no name in the file system. create first asks for a
 * nameless file (O_TMPFILE) and otherwise makes a unique file with mkostemp and unlinks it at
 * once; writeAt and readAt then move bytes at explicit offsets with pwrite and pread, retrying on
 * EINTR. Both transfer paths ask the fault seam first, and every failure sets the last-error
 * value. The descriptor is the only state: the destructor closes it, and with it the file goes.
 */
#include "platform/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/fault_seam.h"
#include "platform/last_error.h"

namespace kestrand::platform {

std::string temporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/tmp");
}

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool TempFile::create(const std::string& directory) {
  // A second call keeps the existing descriptor and the data already written.
  if (fd_ >= 0) return true;
#ifdef O_TMPFILE
  // Mode 0600 keeps the file to its owner; when the kernel or file system refuses a nameless file,
  // the code falls through to the named path.
  fd_ = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd_ >= 0) return true;
#endif
  // A file system without nameless files: a unique "TMP" name, gone as soon as it is open.
  std::string pattern = directory;
  // A separator is added only when missing, so "/tmp" and "/tmp/" both give "/tmp/TMPXXXXXX".
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += "TMPXXXXXX";
  // mkostemp rewrites the six X's in place, so it needs a writable NUL-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    setLastErrorFromErrno(errno, IoKind::write);
    return false;
  }
  ::unlink(name.data());
  return true;
}

bool TempFile::writeAt(uint64_t offset, const void* buffer, std::size_t length) {
  if (fd_ < 0) {
    setLastErrorFromErrno(EBADF, IoKind::write);
    return false;
  }
  // An injected fault fails the whole call before any byte is written, yet the after-write hook
  // still runs as it does on the normal path.
  if (faultOnWrite() != fault_detail::Injected::none) {
    faultAfterWrite();
    setLastErrorFromErrno(fault_detail::failureErrno(ENOSPC), IoKind::write);
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  std::size_t done = 0;
  bool ok = true;
  while (done < length) {
    ssize_t n = ::pwrite(fd_, bytes + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // A pwrite that writes zero bytes is taken as ENOSPC, so the loop cannot spin without
    // progress.
    if (n <= 0) {
      setLastErrorFromErrno(n < 0 ? errno : ENOSPC, IoKind::write);
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  faultAfterWrite();
  return ok;
}

bool TempFile::readAt(uint64_t offset, void* buffer, std::size_t length, std::size_t& done) {
  done = 0;
  if (fd_ < 0 || faultOnRead() == fault_detail::Injected::fail) {
    setLastErrorFromErrno(fd_ < 0 ? EBADF : fault_detail::failureErrno(EIO), IoKind::read);
    return false;
  }
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (done < length) {
    ssize_t n = ::pread(fd_, bytes + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      setLastErrorFromErrno(errno, IoKind::read);
      return false;
    }
    // At end of file the loop stops early but still succeeds: 100 bytes asked at offset 950 of a
    // 1000-byte file give done 50.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace kestrand::platform

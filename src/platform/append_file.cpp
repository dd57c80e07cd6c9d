#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fault_seam.h"
#include "platform/last_error.h"
#include "platform/os_file.h"

namespace kestrand::platform {

namespace {

// One write of the bytes at the end of the file (O_APPEND puts them there atomically);
// the loop only finishes what a full disk or a signal cut short.
bool writeAtEnd(int fd, std::string_view bytes) {
  fault_detail::Injected injected = faultOnWrite();
  bool ok = true;
  if (injected == fault_detail::Injected::fail) {
    setLastErrorFromErrno(ENOSPC, IoKind::write);
    ok = false;
  } else {
    const std::size_t want = injected == fault_detail::Injected::shortWrite ? bytes.size() / 2 : bytes.size();
    struct stat st {};
    uint64_t end = ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    faultBeforeWrite(fd, end, bytes.data(), want);
    std::size_t done = 0;
    while (done < want) {
      ssize_t n = ::write(fd, bytes.data() + done, want - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        setLastErrorFromErrno(errno, IoKind::write);
        ok = false;
        break;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (ok) faultRecord(IoCall::write, end, done);
  }
  faultAfterWrite();
  return ok;
}

}  // namespace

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
  int flags = ::fcntl(file.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(file.fd(), F_SETFL, flags | O_APPEND) != 0) {
    setLastErrorFromErrno(errno);
    return false;
  }
  return bytes.empty() || writeAtEnd(file.fd(), bytes);
}

}  // namespace kestrand::platform

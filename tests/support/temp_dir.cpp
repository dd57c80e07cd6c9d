/*
 * Helpers for tests that work in a scratch directory. TempDir makes a uniquely named directory
 * under the system temporary directory and removes it, with everything inside, when it is
 * destroyed. The free functions read and write whole files, bind a Unix-domain socket at a path,
 * and count this process's descriptors open on files under a directory.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace kestrand::testing_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrand-test-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable buffer that
  // ends in those six characters.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool makeSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zero-initialised address keeps its terminating zero only if the path is shorter than
  // sun_path.
  if (path.size() >= sizeof(address.sun_path)) return false;
  path.copy(address.sun_path, path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return bound;
}

std::size_t descriptorsInto(const std::filesystem::path& dir) {
  const std::string prefix = dir.string() + "/";
  std::size_t count = 0;
  std::error_code error;
  // On an error the iterator starts at its end, so the count stays 0.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code ignored;
    const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
    // This is a starts-with test, and the trailing slash keeps a sibling such as "/tmp/d2/x" from
    // counting for "/tmp/d".
    if (target.rfind(prefix, 0) == 0) ++count;
  }
  return count;
}

}  // namespace kestrand::testing_support

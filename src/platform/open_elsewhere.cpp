/*
 * Walks /proc, and for each numeric process directory other than this process's own, reads its fd
 * directory. Each numeric entry is stat-ed, and the walk reports true at the first regular file
 * whose device and inode match. A directory that cannot be opened counts as holding nothing.
 */
#include "platform/open_elsewhere.h"

#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrand::platform {

namespace {
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

bool isNumber(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

bool holds(const std::string& fdDirectory, dev_t device, ino_t inode) {
  Dir dir(::opendir(fdDirectory.c_str()));
  if (!dir) return false;  // gone meanwhile, or not ours to look at
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!isNumber(entry->d_name)) continue;
    struct stat st {};
    // stat follows the descriptor link to the open file itself; entries that cannot be stat-ed are
    // skipped.
    if (::stat((fdDirectory + "/" + entry->d_name).c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode) && st.st_dev == device && st.st_ino == inode) return true;
  }
  return false;
}
}  // namespace

bool openInAnotherProcess(dev_t device, ino_t inode) {
  Dir proc(::opendir("/proc"));
  if (!proc) return false;
  const std::string self = std::to_string(::getpid());
  while (const dirent* entry = ::readdir(proc.get())) {
    // This process's own descriptors are skipped, so its open of the file never counts.
    if (!isNumber(entry->d_name) || self == entry->d_name) continue;
    if (holds(std::string("/proc/") + entry->d_name + "/fd", device, inode)) return true;
  }
  return false;
}

}  // namespace kestrand::platform

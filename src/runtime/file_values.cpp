/*
 * A process-wide map from a file's control-block address to its number, with one mutex held by
 * each call, so every read or change sees the map whole.
 */
#include "runtime/file_values.h"

#include <map>
#include <mutex>

namespace kestrand::runtime {

namespace {

struct FileValues {
  std::mutex lock;
  std::map<const void*, int64_t> values;
};

FileValues& fileValues() {
  // Built on first use; the address serves only as a key and is never dereferenced here.
  static FileValues list;
  return list;
}

}  // namespace

void setFileValue(const void* file, int64_t value) {
  FileValues& list = fileValues();
  std::lock_guard guard(list.lock);
  list.values[file] = value;
}

bool removeFileValue(const void* file) {
  FileValues& list = fileValues();
  std::lock_guard guard(list.lock);
  return list.values.erase(file) != 0;
}

std::optional<int64_t> fileValue(const void* file) {
  FileValues& list = fileValues();
  std::lock_guard guard(list.lock);
  auto found = list.values.find(file);
  return found == list.values.end() ? std::nullopt : std::optional<int64_t>(found->second);
}

}  // namespace kestrand::runtime

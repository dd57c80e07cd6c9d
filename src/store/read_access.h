// A data file of its own, unshared with the tables of this process, that a tool opens
// to read it as a reader does: read only, deny none, so that its first access takes a
// reader slot and a commit of another process waits for it. The slot is held from the
// first access until this goes (also when an access unwound), and the file is closed
// then without anything written.
#pragma once

#include <cstdint>
#include <new>
#include <string>

#include "store/corruption.h"
#include "store/data_file.h"

namespace kestrand {

// Read only, deny none: shared, so the access lock is a reader slot.
inline constexpr uint32_t kOpenToRead = 0x40;

class ReadAccess {
 public:
  ReadAccess() = default;
  ~ReadAccess() {
    // Nothing is written, and a destructor must not end the process: a report or a
    // failed allocation while letting go leaves the file as it is.
    try {
      destroyDataFile(file);
    } catch (const DriverUnwind&) {
    } catch (const std::bad_alloc&) {
    }
  }
  ReadAccess(const ReadAccess&) = delete;
  ReadAccess& operator=(const ReadAccess&) = delete;

  // openDataFile with kOpenToRead: 0 or its error.
  ErrorCode open(const std::string& path, const std::string& password) {
    return openDataFile(file, path, kOpenToRead, password);
  }

  DataFile file;
};

}  // namespace kestrand

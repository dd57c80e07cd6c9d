// A scratch file for data that outgrows memory (the runs of the key build's sort): it
// lives in the temporary directory and vanishes with its last descriptor, so neither a
// failure nor the death of the process leaves it behind. Positioned reads and writes
// go through the fault seam like the data files' do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrand::platform {

// $TMPDIR when set and not empty, else "/tmp".
std::string temporaryDirectory();

class TempFile {
 public:
  TempFile() = default;
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates the file in `directory`: a file without a name where the system offers
  // one, else a unique name beginning "TMP" that is removed at once. False, with the
  // last-error value set, when neither can be made.
  bool create(const std::string& directory);
  bool valid() const { return fd_ >= 0; }

  // The whole buffer at `offset`; false on any failure (a short write is one).
  bool writeAt(uint64_t offset, const void* buffer, std::size_t length);
  // Up to `length` bytes at `offset`; `done` is less only at the end of the file.
  bool readAt(uint64_t offset, void* buffer, std::size_t length, std::size_t& done);

 private:
  int fd_ = -1;
};

}  // namespace kestrand::platform

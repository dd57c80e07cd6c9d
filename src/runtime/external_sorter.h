// Sorting more fixed-size elements than memory should hold: elements gather in memory
// until they take 1 000 000 bytes, then go out sorted as one run; the runs are merged
// back in ascending order, each read through a 500-byte buffer. Elements compare as
// unsigned bytes over their whole size.
//
// Runs follow one another in a run stream, each a 4-byte little-endian byte count and
// then its elements in ascending order. The stream stays in a 16 384-byte memory buffer
// until it outgrows it, then moves to a temporary file (written through a 16 384-byte
// buffer) that disappears with the sorter, or with the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrand::runtime {

inline constexpr std::size_t kSortSpillBytes = 1000000;
inline constexpr std::size_t kRunStreamMemoryBytes = 0x4000;
inline constexpr std::size_t kRunReaderBufferBytes = 500;

class ExternalSorter {
 public:
  // The run file, when one is needed, is made in `tempDirectory`.
  ExternalSorter(std::size_t elementSize, std::string tempDirectory);
  ~ExternalSorter();
  ExternalSorter(const ExternalSorter&) = delete;
  ExternalSorter& operator=(const ExternalSorter&) = delete;

  // Adds a copy of the element. False once the run stream failed (its file could not
  // be made, written or read): the sort is then failed for good and gives nothing.
  bool add(const uint8_t* element);
  // Ends the adding; the takes follow. False when the sort failed.
  bool finish();
  // The smallest element not yet taken (valid until the next take), or null when all
  // are taken or the sort failed (failed() tells which).
  const uint8_t* take();

  bool failed() const { return failed_; }
  std::size_t elementSize() const { return elementSize_; }
  std::size_t runCount() const { return runs_.size(); }
  bool runsInFile() const;

 private:
  class RunStream;
  class RunReader;
  // An element in memory with its first eight bytes as a number, for sorting.
  struct Slot {
    uint64_t prefix;
    const uint8_t* element;
  };
  struct Run {
    uint64_t offset;  // of its first element
    uint64_t bytes;
  };

  void sortGathered();
  bool spill();
  bool startMerge();
  void fail();

  std::size_t elementSize_;
  std::string tempDirectory_;
  std::vector<uint8_t> gathered_;          // the elements in memory, one after another
  std::vector<Slot> order_;                // the same, sorted
  std::size_t next_ = 0;                   // the next of order_ to take
  std::unique_ptr<RunStream> stream_;
  std::vector<Run> runs_;
  std::vector<std::unique_ptr<RunReader>> readers_;
  std::vector<RunReader*> heap_;           // readers with an element left, smallest first
  RunReader* lastTaken_ = nullptr;         // advanced at the next take
  bool merging_ = false;
  bool finished_ = false;
  bool failed_ = false;
};

}  // namespace kestrand::runtime

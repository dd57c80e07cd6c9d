#include "runtime/external_sorter.h"

#include <algorithm>
#include <cstring>

#include "platform/temp_file.h"

namespace kestrand::runtime {

namespace {
// The first eight bytes of an element as a number that orders as the bytes do (zeros
// past a shorter element): most comparisons end on it.
uint64_t orderPrefix(const uint8_t* element, std::size_t size) {
  uint8_t bytes[8] = {};
  std::memcpy(bytes, element, std::min<std::size_t>(size, 8));
  uint64_t value = 0;
  for (uint8_t b : bytes) value = (value << 8) | b;
  return value;
}

// Compares two elements whose prefixes are known.
inline bool before(uint64_t prefixA, const uint8_t* a, uint64_t prefixB, const uint8_t* b, std::size_t size) {
  if (prefixA != prefixB) return prefixA < prefixB;
  return size > 8 && std::memcmp(a + 8, b + 8, size - 8) < 0;
}
}  // namespace

// The byte stream the runs are written to and read back from: memory first, then a
// temporary file once it outgrows its memory buffer.
class ExternalSorter::RunStream {
 public:
  explicit RunStream(std::string directory) : directory_(std::move(directory)) {
    memory_.reserve(kRunStreamMemoryBytes);
  }

  bool inFile() const { return file_.valid(); }
  uint64_t size() const { return size_; }

  bool write(const uint8_t* bytes, std::size_t length) {
    if (!inFile()) {
      if (memory_.size() + length <= kRunStreamMemoryBytes) {
        memory_.insert(memory_.end(), bytes, bytes + length);
        size_ += length;
        return true;
      }
      if (!moveToFile()) return false;
    }
    size_ += length;
    if (buffer_.size() + length > kRunStreamMemoryBytes && !flush()) return false;
    if (length > kRunStreamMemoryBytes) {
      const bool ok = file_.writeAt(fileEnd_, bytes, length);
      fileEnd_ += length;
      return ok;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + length);
    return true;
  }

  bool flush() {
    if (buffer_.empty()) return true;
    const bool ok = file_.writeAt(fileEnd_, buffer_.data(), buffer_.size());
    fileEnd_ += buffer_.size();
    buffer_.clear();
    return ok;
  }

  // Exactly `length` bytes at `offset`, which the stream holds (written and flushed).
  bool read(uint64_t offset, uint8_t* bytes, std::size_t length) {
    if (!inFile()) {
      if (offset + length > memory_.size()) return false;
      std::memcpy(bytes, memory_.data() + offset, length);
      return true;
    }
    std::size_t done = 0;
    return file_.readAt(offset, bytes, length, done) && done == length;
  }

 private:
  bool moveToFile() {
    if (!file_.create(directory_)) return false;
    buffer_.reserve(kRunStreamMemoryBytes);
    const bool ok = memory_.empty() || file_.writeAt(0, memory_.data(), memory_.size());
    fileEnd_ = memory_.size();
    std::vector<uint8_t>().swap(memory_);
    return ok;
  }

  std::string directory_;
  std::vector<uint8_t> memory_;
  platform::TempFile file_;
  std::vector<uint8_t> buffer_;  // the write buffer in front of the file
  uint64_t fileEnd_ = 0;         // what the file holds
  uint64_t size_ = 0;            // what was written, buffered or not
};

// One run being merged: its current element and a small buffer of what follows.
class ExternalSorter::RunReader {
 public:
  RunReader(RunStream& stream, const Run& run, std::size_t elementSize)
      : stream_(stream), position_(run.offset), end_(run.offset + run.bytes), current_(elementSize) {}

  const uint8_t* current() const { return current_.data(); }
  uint64_t prefix() const { return prefix_; }

  // Loads the next element; false at the end of the run (`failed` tells a read failure).
  bool advance(bool& failed) {
    const std::size_t size = current_.size();
    if (uint64_t(bufferEnd_ - bufferAt_) + (end_ - position_) < size) return false;
    uint8_t* out = current_.data();
    std::size_t wanted = size;
    while (wanted > 0) {
      if (bufferAt_ == bufferEnd_) {
        if (wanted >= kRunReaderBufferBytes) {  // a larger request goes directly
          if (!stream_.read(position_, out, wanted)) return failed = true, false;
          position_ += wanted;
          prefix_ = orderPrefix(current_.data(), size);
          return true;
        }
        const std::size_t length = std::size_t(std::min<uint64_t>(kRunReaderBufferBytes, end_ - position_));
        if (!stream_.read(position_, buffer_, length)) return failed = true, false;
        position_ += length;
        bufferAt_ = 0;
        bufferEnd_ = length;
      }
      const std::size_t n = std::min(wanted, bufferEnd_ - bufferAt_);
      std::memcpy(out, buffer_ + bufferAt_, n);
      bufferAt_ += n;
      out += n;
      wanted -= n;
    }
    prefix_ = orderPrefix(current_.data(), size);
    return true;
  }

 private:
  RunStream& stream_;
  uint64_t position_;  // of the first byte not yet in the buffer
  uint64_t end_;
  uint8_t buffer_[kRunReaderBufferBytes];
  std::size_t bufferAt_ = 0;
  std::size_t bufferEnd_ = 0;
  std::vector<uint8_t> current_;
  uint64_t prefix_ = 0;
};

namespace {
// Orders the heap of run readers with the smallest current element on top.
struct Greater {
  std::size_t size;
  template <typename R>
  bool operator()(const R* a, const R* b) const {
    return before(b->prefix(), b->current(), a->prefix(), a->current(), size);
  }
};
}  // namespace

ExternalSorter::ExternalSorter(std::size_t elementSize, std::string tempDirectory)
    : elementSize_(elementSize == 0 ? 1 : elementSize), tempDirectory_(std::move(tempDirectory)) {
  gathered_.reserve(kSortSpillBytes + elementSize_);
}

ExternalSorter::~ExternalSorter() = default;

bool ExternalSorter::runsInFile() const { return stream_ != nullptr && stream_->inFile(); }

void ExternalSorter::fail() {
  failed_ = true;
  std::vector<uint8_t>().swap(gathered_);
  std::vector<Slot>().swap(order_);
  heap_.clear();
  readers_.clear();
  stream_.reset();
}

bool ExternalSorter::add(const uint8_t* element) {
  if (failed_ || finished_) return false;
  if (gathered_.size() >= kSortSpillBytes && !spill()) return false;
  gathered_.insert(gathered_.end(), element, element + elementSize_);
  return true;
}

void ExternalSorter::sortGathered() {
  const std::size_t size = elementSize_;
  order_.clear();
  order_.reserve(gathered_.size() / size);
  for (std::size_t at = 0; at < gathered_.size(); at += size) {
    const uint8_t* element = gathered_.data() + at;
    order_.push_back({orderPrefix(element, size), element});
  }
  std::sort(order_.begin(), order_.end(),
            [size](const Slot& a, const Slot& b) { return before(a.prefix, a.element, b.prefix, b.element, size); });
}

bool ExternalSorter::spill() {
  if (!stream_) stream_ = std::make_unique<RunStream>(tempDirectory_);
  sortGathered();
  const uint32_t bytes = uint32_t(gathered_.size());
  const uint8_t count[4] = {uint8_t(bytes), uint8_t(bytes >> 8), uint8_t(bytes >> 16), uint8_t(bytes >> 24)};
  bool ok = stream_->write(count, sizeof count);
  const uint64_t offset = stream_->size();
  for (std::size_t i = 0; ok && i < order_.size(); ++i) ok = stream_->write(order_[i].element, elementSize_);
  if (!ok) {
    fail();
    return false;
  }
  runs_.push_back({offset, bytes});
  gathered_.clear();
  order_.clear();
  return true;
}

bool ExternalSorter::startMerge() {
  if (!gathered_.empty() && !spill()) return false;
  std::vector<uint8_t>().swap(gathered_);
  if (!stream_->flush()) {
    fail();
    return false;
  }
  merging_ = true;
  for (const Run& run : runs_) {
    auto reader = std::make_unique<RunReader>(*stream_, run, elementSize_);
    bool readFailed = false;
    if (reader->advance(readFailed)) heap_.push_back(reader.get());
    if (readFailed) {
      fail();
      return false;
    }
    readers_.push_back(std::move(reader));
  }
  std::make_heap(heap_.begin(), heap_.end(), Greater{elementSize_});
  return true;
}

bool ExternalSorter::finish() {
  if (failed_) return false;
  if (finished_) return true;
  finished_ = true;
  if (runs_.empty()) {
    sortGathered();
    return true;
  }
  return startMerge();
}

const uint8_t* ExternalSorter::take() {
  if (failed_ || (!finished_ && !finish())) return nullptr;
  if (!merging_) return next_ < order_.size() ? order_[next_++].element : nullptr;
  const Greater greater{elementSize_};
  if (lastTaken_ != nullptr) {
    // The element handed out last is replaced now: its reader goes back into the heap.
    RunReader* reader = lastTaken_;
    lastTaken_ = nullptr;
    bool readFailed = false;
    if (reader->advance(readFailed)) {
      heap_.push_back(reader);
      std::push_heap(heap_.begin(), heap_.end(), greater);
    } else if (readFailed) {
      fail();
      return nullptr;
    }
  }
  if (heap_.empty()) return nullptr;
  std::pop_heap(heap_.begin(), heap_.end(), greater);
  lastTaken_ = heap_.back();
  heap_.pop_back();
  return lastTaken_->current();
}

}  // namespace kestrand::runtime

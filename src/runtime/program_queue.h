// Program queues as the runtime keeps them: lists of entries whose first field is a
// text of fixed size. A queue is named by a handle that the runtime issued; a number
// that names no live queue is refused rather than followed, so a stray number can
// never write into memory that is not a queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrand::runtime {

// Never 0; never issued twice in one process.
using QueueHandle = uint64_t;

// A new empty queue whose entries' first field holds `firstFieldSize` bytes.
QueueHandle createQueue(std::size_t firstFieldSize);
// Frees the queue and its entries; a handle that names none is ignored.
void freeQueue(QueueHandle handle);
bool isQueue(QueueHandle handle);
// Adds an entry whose first field is `text`, cut to the field or padded with spaces
// as the runtime assigns texts. False when the handle names no queue.
bool addQueueEntry(QueueHandle handle, std::string_view text);
// The first fields of the entries in the order added; empty for a handle that names
// no queue.
std::vector<std::string> queueEntries(QueueHandle handle);

// A queue for as long as the object lives.
class ProgramQueue {
 public:
  explicit ProgramQueue(std::size_t firstFieldSize) : handle_(createQueue(firstFieldSize)) {}
  ~ProgramQueue() { freeQueue(handle_); }
  ProgramQueue(const ProgramQueue&) = delete;
  ProgramQueue& operator=(const ProgramQueue&) = delete;

  QueueHandle handle() const { return handle_; }
  std::vector<std::string> entries() const { return queueEntries(handle_); }

 private:
  QueueHandle handle_;
};

}  // namespace kestrand::runtime

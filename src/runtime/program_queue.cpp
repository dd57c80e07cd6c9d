/*
 * Keeps every queue in one process-wide map from handle to queue, behind one mutex that each
 * function holds for its whole body; a handle is only a map key, so a freed or unknown handle
 * finds nothing.
 */
#include "runtime/program_queue.h"

#include <map>
#include <mutex>

namespace kestrand::runtime {

namespace {

struct Queue {
  std::size_t fieldSize = 0;
  std::vector<std::string> entries;
};

struct QueueList {
  std::mutex lock;
  std::map<QueueHandle, Queue> queues;
  QueueHandle lastIssued = 0;
};

QueueList& queueList() {
  static QueueList list;
  return list;
}

}  // namespace

QueueHandle createQueue(std::size_t firstFieldSize) {
  QueueList& list = queueList();
  std::lock_guard guard(list.lock);
  // Pre-increment from 0 makes the first handle 1, and the counter only grows, so erased handles
  // are not issued again.
  const QueueHandle handle = ++list.lastIssued;
  list.queues[handle].fieldSize = firstFieldSize;
  return handle;
}

void freeQueue(QueueHandle handle) {
  QueueList& list = queueList();
  std::lock_guard guard(list.lock);
  list.queues.erase(handle);
}

bool isQueue(QueueHandle handle) {
  QueueList& list = queueList();
  std::lock_guard guard(list.lock);
  return list.queues.count(handle) != 0;
}

bool addQueueEntry(QueueHandle handle, std::string_view text) {
  QueueList& list = queueList();
  std::lock_guard guard(list.lock);
  auto found = list.queues.find(handle);
  if (found == list.queues.end()) return false;
  Queue& queue = found->second;
  std::string field(text.substr(0, queue.fieldSize));
  field.resize(queue.fieldSize, ' ');
  queue.entries.push_back(std::move(field));
  return true;
}

std::vector<std::string> queueEntries(QueueHandle handle) {
  QueueList& list = queueList();
  std::lock_guard guard(list.lock);
  auto found = list.queues.find(handle);
  // The entries are returned as a copy made under the lock, so the caller reads them without
  // holding it.
  return found == list.queues.end() ? std::vector<std::string>{} : found->second.entries;
}

}  // namespace kestrand::runtime

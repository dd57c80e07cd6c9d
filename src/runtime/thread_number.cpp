/*
 * Treats the thread whose kernel thread id equals the process id as the main thread.
 */
#include "runtime/thread_number.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace kestrand::runtime {

namespace {
std::atomic<uint32_t> gNextNumber{2};

uint32_t numberOfThisThread() {
  const bool mainThread = ::syscall(SYS_gettid) == ::getpid();
  return mainThread ? 1u : gNextNumber.fetch_add(1);
}
}  // namespace

uint32_t threadNumber() {
  // Initialised once per thread, so each thread draws one counter value.
  thread_local const uint32_t number = numberOfThisThread();
  return number;
}

}  // namespace kestrand::runtime

/*
 * Checks that threadNumber gives the main thread 1 and each other thread a stable number of 2 or
 * more. A later thread gets a higher number than one that has already finished.
 */
#include "runtime/thread_number.h"

#include <gtest/gtest.h>

#include <thread>

namespace kestrand::runtime {
namespace {

TEST(ThreadNumberTest, TheMainThreadIsOneAndOthersFollow) {
  EXPECT_EQ(threadNumber(), 1u);
  uint32_t first = 0;
  uint32_t again = 0;
  uint32_t second = 0;
  std::thread([&] {
    first = threadNumber();
    again = threadNumber();
  }).join();
  std::thread([&] { second = threadNumber(); }).join();
  EXPECT_GE(first, 2u);
  EXPECT_EQ(again, first);
  EXPECT_GT(second, first);
  EXPECT_EQ(threadNumber(), 1u);
}

}  // namespace
}  // namespace kestrand::runtime

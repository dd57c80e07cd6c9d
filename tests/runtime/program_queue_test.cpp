// Program queues: entries cut or padded to their first field, and handles that name a
// queue only while it lives.
#include <gtest/gtest.h>

#include "runtime/program_queue.h"

namespace kestrand::runtime {
namespace {

TEST(ProgramQueueTest, EntriesFillTheirFieldExactly) {
  ProgramQueue queue(4);
  EXPECT_TRUE(addQueueEntry(queue.handle(), "AB"));
  EXPECT_TRUE(addQueueEntry(queue.handle(), "ABCDEFG"));
  EXPECT_TRUE(addQueueEntry(queue.handle(), ""));
  EXPECT_EQ(queue.entries(), (std::vector<std::string>{"AB  ", "ABCD", "    "}));
}

TEST(ProgramQueueTest, AHandleNamesItsQueueOnlyWhileItLives) {
  QueueHandle first = 0;
  {
    ProgramQueue gone(8);
    first = gone.handle();
    EXPECT_TRUE(isQueue(first));
  }
  ProgramQueue next(8);
  EXPECT_NE(next.handle(), first);  // a freed handle is never issued again
  EXPECT_FALSE(isQueue(first));
  EXPECT_FALSE(isQueue(0));
  EXPECT_FALSE(addQueueEntry(first, "LOST"));
  EXPECT_TRUE(queueEntries(first).empty());
  EXPECT_TRUE(next.entries().empty());
}

}  // namespace
}  // namespace kestrand::runtime

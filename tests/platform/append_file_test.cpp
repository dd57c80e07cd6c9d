/*
 * Tests appendToFile, which adds bytes at the end of a file and creates it first if needed. An
 * append succeeds while another handle allows writing, and fails with a sharing violation against
 * a handle that denies it. Path, directory and injected write failures are each reported by a
 * false result with lastError set. Two child processes appending at the same time must never
 * interleave their groups.
 */
#include "platform/append_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fault_seam.h"
#include "platform/last_error.h"
#include "platform/os_file.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace kestrand::platform {
namespace {

using testing_support::Child;
using testing_support::fileBytes;
using testing_support::TempDir;
using testing_support::writeBytes;

TEST(AppendFileTest, CreatesTheFileAndAddsAtItsEnd) {
  TempDir dir;
  const std::string log = dir.file("KESTRAND.LOG");
  ASSERT_TRUE(appendToFile(log, "one\r\n"));
  ASSERT_TRUE(appendToFile(log, "two\r\n"));
  EXPECT_EQ(fileBytes(log), "one\r\ntwo\r\n");
}

TEST(AppendFileTest, OthersMayKeepTheFileOpenMeanwhile) {
  TempDir dir;
  const std::string log = dir.file("shared.log");
  writeBytes(log, "start\r\n");
  OsFile reader;
  OpenMode mode;  // a reader that lets others write
  ASSERT_TRUE(reader.open(log, mode));
  EXPECT_TRUE(appendToFile(log, "more\r\n"));
  EXPECT_EQ(fileBytes(log), "start\r\nmore\r\n");

  OsFile exclusive;
  mode.shareWrite = false;
  // The sharing reader is closed before the exclusive handle opens.
  reader.reset();
  ASSERT_TRUE(exclusive.open(log, mode));  // denies writing: the log is not written
  // The failed append sets lastError to the sharing violation and leaves the file's bytes as they
  // were.
  EXPECT_FALSE(appendToFile(log, "lost\r\n"));
  EXPECT_EQ(lastError(), syserr::kSharingViolation);
  EXPECT_EQ(fileBytes(log), "start\r\nmore\r\n");
}

TEST(AppendFileTest, FailuresAreReported) {
  TempDir dir;
  EXPECT_FALSE(appendToFile(dir.file("no/such/dir.log"), "x"));
  EXPECT_FALSE(appendToFile(dir.path().string(), "x"));  // a directory
  const std::string log = dir.file("full.log");
  // The fault plan makes the first write fail, which appendToFile reports as a disk-full handle
  // error.
  ScopedFaults full(FaultPlan{.failWrite = 1});
  EXPECT_FALSE(appendToFile(log, "x"));
  EXPECT_EQ(lastError(), syserr::kHandleDiskFull);
}

// Groups written by several processes at once each arrive whole.
TEST(AppendFileTest, GroupsOfSeveralProcessesDoNotInterleave) {
  TempDir dir;
  const std::string log = dir.file("busy.log");
  constexpr int kGroups = 200;
  auto writer = [&](char mark) {
    // Each child appends 200 groups, each made of two 3000-character lines of its own mark, and
    // exits with 1 on the first failed append.
    return [&log, mark] {
      const std::string group = std::string(3000, mark) + "\r\n" + std::string(3000, mark) + "\r\n";
      for (int i = 0; i < kGroups; ++i) {
        if (!appendToFile(log, group)) return 1;
      }
      return 0;
    };
  };
  Child a(writer('a'));
  Child b(writer('b'));
  ASSERT_EQ(a.wait(), 0);
  ASSERT_EQ(b.wait(), 0);
  const std::string bytes = fileBytes(log);
  // 3000 + 2 + 3000 + 2 = 6004 bytes per group.
  const std::size_t groupSize = 6004;
  // 2 children × 200 groups × 6004 bytes = 2,401,600 bytes, so no append was lost or cut short.
  ASSERT_EQ(bytes.size(), 2 * kGroups * groupSize);
  // Each 6004-byte slot must hold one whole group of a single mark; an interleaved write would
  // break a slot.
  for (std::size_t at = 0; at < bytes.size(); at += groupSize) {
    const char mark = bytes[at];
    const std::string expected = std::string(3000, mark) + "\r\n" + std::string(3000, mark) + "\r\n";
    ASSERT_TRUE(bytes.compare(at, groupSize, expected) == 0) << "group at " << at;
  }
}

}  // namespace
}  // namespace kestrand::platform

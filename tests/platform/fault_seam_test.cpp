#include "platform/fault_seam.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/last_error.h"
#include "platform/os_file.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace kestrand::platform {
namespace {

using testing_support::runInChild;
using testing_support::fileBytes;
using testing_support::TempDir;

class FaultSeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenMode mode;
    mode.write = true;
    mode.disposition = Disposition::openAlways;
    ASSERT_TRUE(file.open(path, mode));
  }
  void TearDown() override { disarmFaults(); }

  bool write(uint64_t offset, const std::string& text) {
    std::size_t done = 0;
    bool ok = file.writeAt(offset, text.data(), text.size(), done);
    lastDone = done;
    return ok;
  }

  TempDir dir;
  std::string path = dir.file("f");
  OsFile file;
  std::size_t lastDone = 0;
};

TEST_F(FaultSeamTest, OffByDefault) {
  EXPECT_TRUE(write(0, "abcd"));
  EXPECT_EQ(faultCounts().writes, 0u);
}

TEST_F(FaultSeamTest, CountsEachServiceAndTheirSequence) {
  ScopedFaults counting(FaultPlan{});
  ASSERT_TRUE(write(0, "ab"));
  ASSERT_TRUE(file.flush());
  ASSERT_TRUE(file.truncate(1));
  char byte = 0;
  std::size_t done = 0;
  ASSERT_TRUE(file.readAt(0, &byte, 1, done));
  FaultCounts counts = faultCounts();
  EXPECT_EQ(counts.writes, 1u);
  EXPECT_EQ(counts.flushes, 1u);
  EXPECT_EQ(counts.reads, 1u);
  EXPECT_EQ(counts.steps, 3u);
}

TEST_F(FaultSeamTest, FailedWriteWritesNothing) {
  ScopedFaults faults(FaultPlan{.failWrite = 2});
  EXPECT_TRUE(write(0, "aa"));
  setLastError(0);
  EXPECT_FALSE(write(2, "bb"));
  EXPECT_EQ(lastError(), syserr::kHandleDiskFull);
  EXPECT_TRUE(write(4, "cc"));  // only the second
  EXPECT_EQ(fileBytes(path), std::string("aa\0\0cc", 6));
}

TEST_F(FaultSeamTest, AFullDiskStaysFull) {
  ScopedFaults faults(FaultPlan{.failWrite = 2, .failLaterWrites = true});
  EXPECT_TRUE(write(0, "aa"));
  EXPECT_FALSE(write(2, "bb"));
  EXPECT_FALSE(write(4, "cc"));
  EXPECT_EQ(fileBytes(path), "aa");
}

TEST_F(FaultSeamTest, ShortWriteStoresHalfAndReportsIt) {
  ScopedFaults faults(FaultPlan{.shortWrite = 1});
  EXPECT_TRUE(write(0, "abcd"));
  EXPECT_EQ(lastDone, 2u);
  EXPECT_EQ(fileBytes(path), "ab");
}

// What a recorder sees: each call that did its work, with where and how much (a read
// as much as it got).
TEST_F(FaultSeamTest, EachCallIsSeenWithItsOffsetAndLength) {
  std::vector<IoCall> calls;
  ScopedFaults recording(FaultPlan{.eachCall = [&](const IoCall& call) { calls.push_back(call); }});
  ASSERT_TRUE(write(2, "abc"));
  ASSERT_TRUE(file.flush());
  char bytes[8] = {};
  std::size_t done = 0;
  ASSERT_TRUE(file.readAt(1, bytes, 8, done));
  ASSERT_TRUE(file.truncate(1));
  const std::vector<std::tuple<IoCall::Kind, uint64_t, uint64_t>> expected = {
      {IoCall::write, 2, 3}, {IoCall::flush, 0, 0}, {IoCall::read, 1, 4}, {IoCall::cut, 1, 0}};
  std::vector<std::tuple<IoCall::Kind, uint64_t, uint64_t>> seen;
  for (const IoCall& call : calls) seen.emplace_back(call.kind, call.offset, call.length);
  EXPECT_EQ(seen, expected);
}

TEST_F(FaultSeamTest, FailedRead) {
  ASSERT_TRUE(write(0, "abcd"));
  ScopedFaults faults(FaultPlan{.failRead = 1});
  char bytes[4] = {};
  std::size_t done = 0;
  EXPECT_FALSE(file.readAt(0, bytes, 4, done));
  EXPECT_EQ(lastError(), syserr::kReadFault);
  EXPECT_TRUE(file.readAt(0, bytes, 4, done));
  EXPECT_EQ(done, 4u);
}

TEST_F(FaultSeamTest, FailingReadsFromTheChosenOneOn) {
  ASSERT_TRUE(write(0, "abcd"));
  ScopedFaults faults(FaultPlan{.failRead = 2, .failLaterReads = true});
  char bytes[4] = {};
  std::size_t done = 0;
  EXPECT_TRUE(file.readAt(0, bytes, 4, done));
  EXPECT_FALSE(file.readAt(0, bytes, 4, done));
  EXPECT_FALSE(file.readAt(0, bytes, 4, done));
}

// A failing flush or cut does nothing and says so; the error is the service's own or
// the one the plan chooses.
TEST_F(FaultSeamTest, FlushesCutsAndTheChosenError) {
  struct Case {
    const char* name;
    FaultPlan plan;
    uint32_t flushError, cutError, writeError, readError;
  };
  const Case cases[] = {
      {"own errors", FaultPlan{.failWrite = 1, .failRead = 1, .failFlush = 1, .failCut = 1}, syserr::kWriteFault,
       syserr::kWriteFault, syserr::kHandleDiskFull, syserr::kReadFault},
      {"ENOSPC chosen", FaultPlan{.failWrite = 1, .failRead = 1, .failFlush = 1, .failCut = 1, .failErrno = ENOSPC},
       syserr::kHandleDiskFull, syserr::kHandleDiskFull, syserr::kHandleDiskFull, syserr::kHandleDiskFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(file.truncate(0));
    ASSERT_TRUE(write(0, "abcd"));
    ScopedFaults faults(c.plan);
    setLastError(0);
    EXPECT_FALSE(file.flush());
    EXPECT_EQ(lastError(), c.flushError);
    setLastError(0);
    EXPECT_FALSE(file.truncate(1));
    EXPECT_EQ(lastError(), c.cutError);
    EXPECT_EQ(fileBytes(path), "abcd");
    setLastError(0);
    EXPECT_FALSE(write(0, "x"));
    EXPECT_EQ(lastError(), c.writeError);
    char bytes[4] = {};
    std::size_t done = 0;
    setLastError(0);
    EXPECT_FALSE(file.readAt(0, bytes, 4, done));
    EXPECT_EQ(lastError(), c.readError);
    EXPECT_TRUE(file.flush());  // only the chosen ones fail
    EXPECT_TRUE(file.truncate(2));
    const FaultCounts counts = faultCounts();
    EXPECT_EQ(counts.flushes, 2u);
    EXPECT_EQ(counts.cuts, 2u);
    EXPECT_EQ(counts.steps, 5u);  // a failed flush, cut or write is a step too
  }
}

// A flush that failed made nothing durable, and what it covered a later flush does not
// make durable either: a power cut loses it, and keeps only what came after.
TEST_F(FaultSeamTest, WhatAFailedFlushCoveredStaysInDoubt) {
  EXPECT_EQ(runInChild([&] {
              armFaults(FaultPlan{.failFlush = 2, .crashAfterStep = 6, .loseUnflushed = true});
              write(0, "ab");
              file.flush();
              write(2, "cd");
              file.flush();  // fails
              write(4, "ef");
              file.flush();
              return 0;
            }),
            kFaultCrashExitCode);
  EXPECT_EQ(fileBytes(path), std::string("ab\0\0ef", 6));
}

// A crash ends the child right after the chosen write, flush or step: what was written
// up to it is in the file, nothing after it.
TEST_F(FaultSeamTest, CrashRightAfterTheChosenPoint) {
  struct Case {
    const char* name;
    FaultPlan plan;
    const char* left;
  };
  const Case cases[] = {
      {"second write", FaultPlan{.crashAfterWrite = 2}, "ab"},
      {"first flush", FaultPlan{.crashAfterFlush = 1}, "ab"},
      {"second flush", FaultPlan{.crashAfterFlush = 2}, "abc"},
      {"fourth step", FaultPlan{.crashAfterStep = 4}, "abc"},
      {"first step", FaultPlan{.crashAfterStep = 1}, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(file.truncate(0));
    int code = runInChild([&] {
      armFaults(c.plan);
      write(0, "a");
      write(1, "b");
      file.flush();
      write(2, "c");
      file.flush();
      write(3, "d");
      return 0;
    });
    EXPECT_EQ(code, kFaultCrashExitCode);
    EXPECT_EQ(fileBytes(path), c.left);
  }
}

// A crash that loses what was not flushed puts the file back to its content at the last
// flush and applies some of the later writes and cuts again, in their order.
TEST_F(FaultSeamTest, APowerCutKeepsTheFlushedContentAndSomeLaterChanges) {
  auto crashWith = [&](uint32_t seed) {
    EXPECT_TRUE(file.truncate(0));
    EXPECT_EQ(runInChild([&] {
                armFaults(FaultPlan{.crashAfterStep = 5, .loseUnflushed = true, .survivorSeed = seed});
                write(0, "0123456789");
                file.flush();
                write(2, "AB");     // overwrites
                write(12, "CD");    // extends, leaving a hole
                file.truncate(5);   // cuts
                return 0;
              }),
              kFaultCrashExitCode);
    return fileBytes(path);
  };
  EXPECT_EQ(crashWith(0), "0123456789");

  // Every subset of the three changes, applied in order to the flushed content.
  std::set<std::string> possible;
  for (int subset = 0; subset < 8; ++subset) {
    std::string content = "0123456789";
    if (subset & 1) content.replace(2, 2, "AB");
    if (subset & 2) content = content + std::string(2, '\0') + "CD";
    if (subset & 4) content.resize(5);
    possible.insert(content);
  }
  std::set<std::string> seen;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    std::string left = crashWith(seed);
    EXPECT_TRUE(possible.count(left)) << seed;
    seen.insert(left);
  }
  EXPECT_GT(seen.size(), 2u);  // the seeds draw different subsets
}

}  // namespace
}  // namespace kestrand::platform

// A commit ended by a real crash right after each of its writes, flushes and cuts: the
// file must then read as exactly the old or exactly the new state, a reader must leave
// it untouched, and a writer must repair it to that same state.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/fault_seam.h"
#include "store/commit.h"
#include "store/corruption.h"
#include "store/data_file_access.h"
#include "store/page_allocation.h"
#include "store/record_tree.h"
#include "store/store_test_support.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace kestrand {
namespace {

using namespace testing_support;

// The committed state: records of many sizes, so that pages of many classes exist, and
// one big record alone in a page of the highest region, at the file's end.
RecordSet baseState() {
  RecordSet records;
  for (int i = 0; i < 500; ++i) records["m" + std::to_string(10000 + i)] = noise(i % 7 == 0 ? 700 : 30 + i % 50, i);
  records["zz"] = noise(13000, 99);
  return records;
}

// One change spanning many pages: a key range erased (pages emptied, slots freed), the
// tail erased with the big record (the highest region emptied before the commit: the
// file ends lower), records inserted before and after everything (new pages: the tree
// grows, regions slide up).
RecordSet change(DataFile* file, RecordSet records) {
  auto erase = [&](const std::string& key) {
    if (file != nullptr) eraseText(*file, key);
    records.erase(key);
  };
  auto insert = [&](const std::string& key, const std::string& data) {
    if (file != nullptr) insertText(*file, key, data);
    records[key] = data;
  };
  for (int i = 100; i < 260; ++i) erase("m" + std::to_string(10000 + i));
  for (int i = 420; i < 500; ++i) erase("m" + std::to_string(10000 + i));
  erase("zz");
  for (int i = 0; i < 40; ++i) insert("a" + std::to_string(i), noise(150, 500 + i));
  for (int i = 0; i < 120; ++i) insert("n" + std::to_string(i), noise(60, 900 + i));
  return records;
}

enum Seen { kOld = 0, kNew = 1, kNeither = 2, kFailed = 3 };

int classify(const RecordSet& seen, const RecordSet& old, const RecordSet& updated) {
  return seen == old ? kOld : seen == updated ? kNew : kNeither;
}

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    armErrorExit();
    path = dir.file("crash.kst");
    DataFile file;
    ASSERT_EQ(openForWrite(file, path, kCreate | kDenyNone | kReadWrite), 0);
    insertAll(file, old);
    destroyDataFile(file);
    DataFile cut;
    ASSERT_EQ(openForWrite(cut, path, kDenyNone | kReadWrite), 0);
    truncateToUsed(cut);
    destroyDataFile(cut);
    base = fileBytes(path);
  }

  void TearDown() override { EXPECT_EQ(checkerProblems(path), ""); }

  // In a child: the change and its commit with the given fault plan. Returns the
  // child's exit code, after writing the steps it counted to `stepsFile`.
  int commitInChild(const platform::FaultPlan& plan) {
    return testing_support::runInChild([&] {
      DataFile file;
      if (openForWrite(file, path, kDenyNone | kReadWrite) != 0) return 10;
      change(&file, old);
      platform::armFaults(plan);
      const SystemError result = commit(file);
      truncateToUsed(file);
      std::ofstream(dir.file("steps")) << platform::faultCounts().steps;
      platform::disarmFaults();
      return result.number == 0 ? 0 : 11;
    });
  }

  // How many writes the change's commit makes in its first phase and in all.
  struct CommitWrites {
    uint64_t phaseOne = 0;
    uint64_t all = 0;
  };
  CommitWrites countCommitWrites() {
    CommitWrites counted;
    DataFile file;
    EXPECT_EQ(openForWrite(file, path, kDenyNone | kReadWrite), 0);
    change(&file, old);
    platform::ScopedFaults counting(platform::FaultPlan{});
    EXPECT_EQ(commitPrepare(file).number, 0u);
    counted.phaseOne = platform::faultCounts().writes;
    EXPECT_EQ(commitFinish(file).number, 0u);
    counted.all = platform::faultCounts().writes;
    writeBytes(path, base);
    return counted;
  }

  // In a child: what a reader of the file sees (kOld, kNew, kNeither or kFailed).
  int readInChild() {
    return runInChild([&] {
      DataFile file;
      if (openDataFile(file, path, kDenyNone | kReadWrite, "") != 0) return int(kFailed);
      return classify(readAll(file), old, updated);
    });
  }
  // In a child: what a writer sees, having repaired and cut the file.
  int repairInChild() {
    return runInChild([&] {
      DataFile file;
      if (openForWrite(file, path, kDenyNone | kReadWrite) != 0) return int(kFailed);
      int seen = classify(readAll(file), old, updated);
      truncateToUsed(file);
      destroyDataFile(file);
      return seen;
    });
  }

  TempDir dir;
  std::string path;
  std::string base;
  RecordSet old = baseState();
  RecordSet updated = change(nullptr, baseState());
};

TEST_F(CrashTest, EveryWriteAndFlushOfACommit) {
  ASSERT_EQ(commitInChild(platform::FaultPlan{}), 0);
  uint64_t steps = 0;
  std::ifstream(dir.file("steps")) >> steps;
  ASSERT_GT(steps, 8u);
  RecordProperty("steps", int(steps));
  bool sawNew = false;
  for (uint64_t k = 1; k <= steps; ++k) {
    SCOPED_TRACE("crash after step " + std::to_string(k) + " of " + std::to_string(steps));
    writeBytes(path, base);
    platform::FaultPlan plan;
    plan.crashAfterStep = k;
    ASSERT_EQ(commitInChild(plan), platform::kFaultCrashExitCode);
    const std::string crashed = fileBytes(path);
    int reader = readInChild();
    ASSERT_LT(reader, kNeither);
    ASSERT_EQ(fileBytes(path), crashed) << "the reader wrote";
    ASSERT_EQ(repairInChild(), reader);
    ASSERT_EQ(checkerProblems(path), "");
    // Once the new state shows, every later crash shows it too.
    if (sawNew) {
      ASSERT_EQ(reader, kNew);
    }
    if (!sawNew && reader == kNew) RecordProperty("first_new_step", int(k));
    sawNew = reader == kNew;
  }
  EXPECT_TRUE(sawNew);
}

// A flush of the commit that fails, then a power cut once the commit has done all it
// does: the system may have dropped what the failed flush covered, although later
// flushes succeed. The commit must not have built on it (a header naming an area that
// may be lost, or declaring the area home while the pages written home may be lost).
TEST_F(CrashTest, AFailedFlushThenAPowerCutLeavesTheOldOrTheNewState) {
  for (uint64_t j = 1; j <= 4; ++j) {
    SCOPED_TRACE("flush " + std::to_string(j) + " fails");
    writeBytes(path, base);
    const int answered = commitInChild(platform::FaultPlan{.failFlush = j});
    ASSERT_TRUE(answered == 0 || answered == 11);
    uint64_t steps = 0;
    std::ifstream(dir.file("steps")) >> steps;
    for (uint32_t seed : {0u, 1u}) {
      writeBytes(path, base);
      ASSERT_EQ(commitInChild(platform::FaultPlan{
                    .failFlush = j, .crashAfterStep = steps, .loseUnflushed = true, .survivorSeed = seed}),
                platform::kFaultCrashExitCode);
      const int reader = readInChild();
      ASSERT_LT(reader, kNeither) << "seed " << seed;
      ASSERT_EQ(repairInChild(), reader);
      ASSERT_EQ(checkerProblems(path), "");
    }
  }
}

// Writes of the first phase that fail: a full disk from some page write on, or only the
// last one, the header at offset 0. The commit returns the error and the file keeps its
// committed state.
TEST_F(CrashTest, FailedWritesInTheFirstPhaseKeepTheCommittedState) {
  const uint64_t phaseOneWrites = countCommitWrites().phaseOne;
  ASSERT_GE(phaseOneWrites, 2u);  // the commit area's writes, then the header
  struct Case {
    uint64_t failWrite;
    bool later;
  } cases[] = {{1, false}, {1, true}, {phaseOneWrites - 1, true}, {phaseOneWrites, false}};
  for (const Case& c : cases) {
    writeBytes(path, base);
    DataFile file;
    ASSERT_EQ(openForWrite(file, path, kDenyNone | kReadWrite), 0);
    change(&file, old);
    {
      platform::FaultPlan plan;
      plan.failWrite = c.failWrite;
      plan.failLaterWrites = c.later;
      platform::ScopedFaults full(plan);
      EXPECT_NE(commit(file).number, 0u) << c.failWrite;
    }
    EXPECT_EQ(fileBytes(path).substr(0, kHeaderBytes), base.substr(0, kHeaderBytes));
    EXPECT_EQ(readAll(file), old);
    truncateToUsed(file);
    destroyDataFile(file);
    EXPECT_EQ(fileBytes(path), base) << c.failWrite;
  }
}

// Writes that fail once offset 0 names the complete commit area: each write of the
// second phase (the last is resetCommitArea's), failing alone or as a full disk from
// there on. The changes are durable, so the commit answers 0; this process reads the new
// state at once (from the area while the disk stays full), so do a fresh reader and a
// fresh writer, and the file ends sound.
TEST_F(CrashTest, FailedWritesInTheSecondPhaseStillCommit) {
  const CommitWrites writes = countCommitWrites();
  ASSERT_GT(writes.all, writes.phaseOne + 2);
  for (uint64_t n = writes.phaseOne + 1; n <= writes.all; ++n) {
    for (bool fullDisk : {false, true}) {
      SCOPED_TRACE("write " + std::to_string(n) + (fullDisk ? " and every later one" : " alone"));
      writeBytes(path, base);
      {
        DataFile file;
        ASSERT_EQ(openForWrite(file, path, kDenyNone | kReadWrite), 0);
        change(&file, old);
        {
          platform::ScopedFaults failing(platform::FaultPlan{.failWrite = n, .failLaterWrites = fullDisk});
          EXPECT_EQ(commit(file).number, 0u);
          EXPECT_EQ(readAll(file), updated);
          truncateToUsed(file);
        }
        EXPECT_EQ(readInChild(), kNew);
        destroyDataFile(file);
      }
      EXPECT_EQ(repairInChild(), kNew);
      EXPECT_EQ(checkerProblems(path), "");
    }
  }
}

// Reads that fail during a commit: the pages it moves without loading them and the
// images it copies home from the commit area are read back while it writes. Before
// offset 0 names the area a failed read leaves the committed state (the commit answers
// the error, or unwinds while it is still arranging pages); after, the commit answers 0
// and the new state is there for this process, a fresh reader and a fresh writer (the
// last read, of offset 0 once the area is home, still unwinds; the changes stay made).
TEST_F(CrashTest, FailedReadsOfACommit) {
  uint64_t phaseOneReads = 0;
  uint64_t allReads = 0;
  {
    DataFile file;
    ASSERT_EQ(openForWrite(file, path, kDenyNone | kReadWrite), 0);
    change(&file, old);
    platform::ScopedFaults counting(platform::FaultPlan{});
    ASSERT_EQ(commitPrepare(file).number, 0u);
    phaseOneReads = platform::faultCounts().reads;
    commitFinish(file);
    allReads = platform::faultCounts().reads;
    destroyDataFile(file);
    writeBytes(path, base);
  }
  ASSERT_GT(phaseOneReads, 0u);
  ASSERT_GT(allReads, phaseOneReads + 1);
  for (uint64_t n = 1; n <= allReads; ++n) {
    SCOPED_TRACE("read " + std::to_string(n) + " of " + std::to_string(allReads));
    writeBytes(path, base);
    DataFile file;
    ASSERT_EQ(openForWrite(file, path, kDenyNone | kReadWrite), 0);
    change(&file, old);
    SystemError result;
    bool unwound = false;
    {
      platform::ScopedFaults failing(platform::FaultPlan{.failRead = n});
      try {
        result = commit(file);
      } catch (const DriverUnwind&) {
        unwound = true;
        abandonChanges(file);
      }
    }
    if (n <= phaseOneReads) {
      EXPECT_TRUE(unwound || result.number != 0);
      EXPECT_EQ(readAll(file), old);
      truncateToUsed(file);
      destroyDataFile(file);
      EXPECT_TRUE(fileBytes(path) == base);
    } else {
      EXPECT_TRUE(!unwound || n == allReads);
      EXPECT_EQ(result.number, 0u);
      EXPECT_EQ(readAll(file), updated);
      truncateToUsed(file);
      EXPECT_EQ(readInChild(), kNew);
      destroyDataFile(file);
      EXPECT_EQ(repairInChild(), kNew);
      EXPECT_EQ(checkerProblems(path), "");
    }
  }
}

TEST_F(CrashTest, ACommitWithoutChangesDoesNoIo) {
  DataFile file;
  ASSERT_EQ(openForWrite(file, path, kDenyNone | kReadWrite), 0);
  readAll(file);
  platform::ScopedFaults counting(platform::FaultPlan{});
  EXPECT_EQ(commit(file).number, 0u);
  EXPECT_EQ(platform::faultCounts().steps, 0u);
  EXPECT_EQ(platform::faultCounts().reads, 0u);
}

}  // namespace
}  // namespace kestrand

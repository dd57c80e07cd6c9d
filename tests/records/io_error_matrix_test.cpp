// Every operation that writes, meeting a failing read, write, flush or cut at each of
// its calls in turn (the disk answering ENOSPC or EIO, once, or for good from that call
// on; or a write storing half its bytes):
// a failure is answered with an error code and leaves the last committed state (byte for
// byte when it came before the operation's first commit wrote offset 0; PACK commits
// each key it rebuilds, so it may leave the first one rebuilt), a success
// leaves the new state, the checks find nothing new in the files (LOOSE's keys wait for
// their build), and the process goes on using them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "filelayer/text_stack.h"
#include "platform/fault_seam.h"
#include "records/matrix_operations.h"
#include "support/declared_file.h"

namespace kestrand {
namespace {

using namespace testing_support;
using platform::IoCall;

const char* kindName(IoCall::Kind kind) {
  switch (kind) {
    case IoCall::read: return "read";
    case IoCall::write: return "write";
    case IoCall::flush: return "flush";
    case IoCall::cut: return "cut";
  }
  return "?";
}

class IoErrorMatrixTest : public MatrixTestBase {
 protected:
  void SetUp() override {
    MatrixTestBase::SetUp();
    before = dumpMatrixFiles(files);
    problemsBefore = matrixProblems(files);
  }

  // The operation under `plan`, leaving the process as a program's would be: no text
  // left on the stack, the error state cleared.
  ErrorCode runUnder(const platform::FaultPlan& plan) {
    ErrorCode result;
    {
      platform::ScopedFaults faults(plan);
      result = GetParam().run(files);
    }
    clearTextStack();
    clearError();
    return result;
  }

  // Whether each data file still begins with its bytes from before.
  bool committedBytesKept() {
    const DirSnapshot now = snapshotDir(dir.path());
    for (const char* name : {"a.kst", "b.kst"}) {
      auto was = base.find(name);
      auto is = now.find(name);
      if (is == now.end() || is->second.size() < was->second.size()) return false;
      if (is->second.compare(0, was->second.size(), was->second) != 0) return false;
    }
    return true;
  }

  std::string before;
  std::string problemsBefore;  // LOOSE's keys, incomplete until built
};

TEST_P(IoErrorMatrixTest, EveryFailingCallLeavesACommittedStateAndTheProcessGoesOn) {
  std::vector<IoCall> calls;
  ASSERT_EQ(runUnder(platform::FaultPlan{.eachCall = [&](const IoCall& call) { calls.push_back(call); }}), 0);
  const std::string after = dumpMatrixFiles(files);
  const std::string problemsAfter = matrixProblems(files);
  ASSERT_FALSE(after == before);
  // The committed states a failure may leave, with what the checks find in each.
  std::vector<std::pair<std::string, std::string>> committed = {{before, problemsBefore}, {after, problemsAfter}};
  if (GetParam().firstCommit != nullptr) {
    restoreDir(dir.path(), base);
    ASSERT_EQ(GetParam().firstCommit(files), 0);
    committed.emplace_back(dumpMatrixFiles(files), matrixProblems(files));
  }
  // Where the first commit writes offset 0: a failure before it leaves every byte.
  std::size_t commitPoint = calls.size();
  for (std::size_t i = 0; i < calls.size() && commitPoint == calls.size(); ++i) {
    if (calls[i].kind == IoCall::write && calls[i].offset == 0) commitPoint = i;
  }

  // `later`: every later call of the kind fails too (a full disk, a failing disk);
  // `error` 0 with a write: it stores half its bytes and reports that count.
  struct Variant {
    IoCall::Kind kind;
    int error;
    bool later;
  };
  const Variant variants[] = {
      {IoCall::read, EIO, false},    {IoCall::read, ENOSPC, false}, {IoCall::read, EIO, true},
      {IoCall::write, ENOSPC, false}, {IoCall::write, EIO, false},  {IoCall::write, ENOSPC, true},
      {IoCall::write, 0, false},     {IoCall::flush, EIO, false},   {IoCall::flush, ENOSPC, false},
      {IoCall::cut, EIO, false},
  };
  int cases = 0;
  // Failures the operation rightly answered 0 to: the change was durable already (a
  // write or read of a commit's second phase, which the next access repeats), or a cut
  // of what lies behind the used part.
  std::map<IoCall::Kind, int> unnoticed;
  for (const Variant& v : variants) {
    std::vector<std::size_t> positions;  // of each call of the kind, among all calls
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].kind == v.kind) positions.push_back(i);
    }
    for (uint64_t n = 1; n <= positions.size(); ++n) {
      SCOPED_TRACE(std::string(GetParam().name) + ": " + kindName(v.kind) + " " + std::to_string(n) + " of " +
                   std::to_string(positions.size()) +
                   (v.error == 0 ? " stores half" : v.error == EIO ? " fails with EIO" : " fails with ENOSPC") +
                   (v.later ? ", and every later one" : ""));
      restoreDir(dir.path(), base);
      platform::FaultPlan plan{.failErrno = v.error};
      switch (v.kind) {
        case IoCall::read:
          plan.failRead = n;
          plan.failLaterReads = v.later;
          break;
        case IoCall::write:
          (v.error == 0 ? plan.shortWrite : plan.failWrite) = n;
          plan.failLaterWrites = v.later;
          break;
        case IoCall::flush: plan.failFlush = n; break;
        case IoCall::cut: plan.failCut = n; break;
      }
      const ErrorCode result = runUnder(plan);
      ++cases;
      if (result == 0) ++unnoticed[v.kind];
      const std::string seen = dumpMatrixFiles(files);
      auto state = std::find_if(committed.begin(), committed.end(), [&](const auto& c) { return c.first == seen; });
      if (result == 0) {
        EXPECT_TRUE(seen == after) << "a success that did not leave the state after";
      } else {
        EXPECT_TRUE(state != committed.end()) << "neither the state before nor the state after";
        if (positions[n - 1] < commitPoint) {
          EXPECT_TRUE(committedBytesKept()) << "failed before its commit, yet the file changed";
        }
      }
      const std::string& problems = state != committed.end() ? state->second : problemsBefore;
      EXPECT_EQ(matrixProblems(files), problems);
      // The files are closed by now (the operation closed what it opened): a table is
      // opened again, read and written to.
      EXPECT_EQ(goOnWithMatrixFiles(files), 0) << "the process cannot go on";
      EXPECT_EQ(matrixProblems(files), problems);
      if (HasFailure()) return;  // the first failing case tells the story
    }
  }
  RecordProperty("cases", cases);
  for (const auto& [kind, count] : unnoticed) RecordProperty(std::string("answered_0_") + kindName(kind), count);
}

INSTANTIATE_TEST_SUITE_P(WritingOperations, IoErrorMatrixTest, ::testing::ValuesIn(writingOperations()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrand

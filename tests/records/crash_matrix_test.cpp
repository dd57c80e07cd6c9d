// Every operation that writes, ended by a real crash of its process right after each of
// its writes, flushes and cuts, and by a power cut that loses what was not flushed
// (all of it, or some of it). A fresh process must then see exactly the state before or
// the state after the operation (or, for PACK, which commits each key it rebuilds, the
// state between), twice alike, and the same once a writer has repaired the files, in
// files the checks find sound; and once a crash point leaves a later state, every later
// crash point does too. The checks find
// nothing in either state but LOOSE's keys that wait for their build.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/fault_seam.h"
#include "records/matrix_operations.h"
#include "support/child_process.h"
#include "support/declared_file.h"

namespace kestrand {
namespace {

using namespace testing_support;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// How many subsets of the unflushed writes a power cut leaves, per crash point. Every
// case forks processes, which the sanitizer build makes many times slower; there it
// draws two of the four subsets the plain build covers, to keep a whole run of the
// suite within bounds.
#ifdef KESTRAND_SANITIZED
constexpr uint32_t kSurvivorSeeds = 2;
#else
constexpr uint32_t kSurvivorSeeds = 4;
#endif

class CrashMatrixTest : public MatrixTestBase {
 protected:
  void SetUp() override {
    MatrixTestBase::SetUp();
    before = seenByAFreshProcess();
  }

  struct Seen {
    std::string state;
    std::string problems;
  };

  // A child that opens the files anew dumps them and checks them; the parent keeps
  // nothing of them.
  Seen seenByAFreshProcess() {
    const std::string out = scratch.file("seen");
    const std::string outProblems = scratch.file("problems");
    EXPECT_EQ(runInChild([&] {
                std::ofstream(out, std::ios::binary) << dumpMatrixFiles(files);
                std::ofstream(outProblems, std::ios::binary) << matrixProblems(files);
                return 0;
              }),
              0);
    return {readFile(out), readFile(outProblems)};
  }

  // The operation in a child under `plan`: its exit code (kFaultCrashExitCode when it
  // crashed), with the calls it made when it ran to its end.
  int runInChildUnder(const platform::FaultPlan& plan, platform::FaultCounts* counts = nullptr) {
    const std::string out = scratch.file("counts");
    const int exitCode = runInChild([&] {
      platform::armFaults(plan);
      const ErrorCode result = GetParam().run(files);
      const platform::FaultCounts c = platform::faultCounts();
      platform::disarmFaults();
      std::ofstream(out) << c.steps << " " << c.flushes;
      return result == 0 ? 0 : 1;
    });
    if (counts != nullptr) std::ifstream(out) >> counts->steps >> counts->flushes;
    return exitCode;
  }

  // The step at which each flush of an undisturbed run comes.
  std::vector<uint64_t> flushSteps() {
    const std::string out = scratch.file("flushes");
    EXPECT_EQ(runInChild([&] {
                std::ofstream steps(out);
                platform::FaultPlan plan{.eachCall = [&](const platform::IoCall& call) {
                  if (call.kind == platform::IoCall::flush) steps << platform::faultCounts().steps + 1 << "\n";
                }};
                platform::armFaults(plan);
                GetParam().run(files);
                platform::disarmFaults();
                return 0;
              }),
              0);
    std::vector<uint64_t> steps;
    std::ifstream in(out);
    for (uint64_t step = 0; in >> step;) steps.push_back(step);
    return steps;
  }

  // Crashes at each point first..count under the plans `planAt` makes; returns how many
  // crash points were tried.
  template <typename PlanAt>
  int crashAtEach(const char* what, uint64_t first, uint64_t count, PlanAt planAt) {
    int reached = 0;  // the latest committed state seen so far
    int cases = 0;
    for (uint64_t k = first; k <= count; ++k) {
      SCOPED_TRACE(std::string(GetParam().name) + ": crash after " + what + " " + std::to_string(k) + " of " +
                   std::to_string(count));
      restoreDir(dir.path(), base);
      EXPECT_EQ(runInChildUnder(planAt(k)), platform::kFaultCrashExitCode);
      const Seen seen = seenByAFreshProcess();
      ++cases;
      // Which committed state it is: before, between (PACK), after.
      int index = -1;
      for (int i = 0; i < int(states.size()); ++i) {
        if (states[i].state == seen.state) index = i;
      }
      if (index < 0) {
        ADD_FAILURE() << "neither the state before nor the state after";
        break;
      }
      // The checks find in it what they find in that state undisturbed.
      EXPECT_EQ(seen.problems, states[index].problems);
      EXPECT_GE(index, reached) << "a later state was seen at an earlier crash point";
      reached = std::max(reached, index);
      EXPECT_TRUE(seenByAFreshProcess().state == seen.state) << "a second opening sees another state";
      // The next writer repairs the files to that same state.
      EXPECT_EQ(runInChild([&] { return int(repairMatrixFiles(files)); }), 0);
      const Seen repaired = seenByAFreshProcess();
      EXPECT_TRUE(repaired.state == seen.state) << "the repair made another state";
      EXPECT_EQ(repaired.problems, seen.problems);
      if (HasFailure()) break;  // one crash point's story is enough
    }
    return cases;
  }

  MatrixDir scratch;  // what the children report, beside the files they work on
  Seen before;
  std::vector<Seen> states;  // the committed states in the order the operation makes them
};

TEST_P(CrashMatrixTest, EveryCrashPointLeavesTheStateBeforeOrAfter) {
  platform::FaultCounts counts;
  ASSERT_EQ(runInChildUnder(platform::FaultPlan{}, &counts), 0);
  const Seen after = seenByAFreshProcess();
  ASSERT_FALSE(after.state == before.state) << "the operation changed nothing";
  states = {before};
  if (GetParam().firstCommit != nullptr) {
    restoreDir(dir.path(), base);
    ASSERT_EQ(runInChild([&] { return GetParam().firstCommit(files) == 0 ? 0 : 1; }), 0);
    states.push_back(seenByAFreshProcess());
  }
  states.push_back(after);
  ASSERT_GT(counts.steps, 0u);

  int cases = crashAtEach("step", 1, counts.steps, [](uint64_t k) { return platform::FaultPlan{.crashAfterStep = k}; });
  cases += crashAtEach("flush", 1, counts.flushes, [](uint64_t k) { return platform::FaultPlan{.crashAfterFlush = k}; });
  for (uint32_t seed = 0; seed < kSurvivorSeeds; ++seed) {
    const std::string what = "step with power lost, survivor seed " + std::to_string(seed) + ",";
    cases += crashAtEach(what.c_str(), 1, counts.steps, [seed](uint64_t k) {
      return platform::FaultPlan{.crashAfterStep = k, .loseUnflushed = true, .survivorSeed = seed};
    });
  }
  // A flush that fails, then the power: what it covered may be lost for good, although
  // later flushes succeed. Each crash point from the failed flush on.
  const std::vector<uint64_t> steps = flushSteps();
  for (std::size_t j = 1; j <= steps.size(); ++j) {
    platform::FaultCounts failing;
    restoreDir(dir.path(), base);
    runInChildUnder(platform::FaultPlan{.failFlush = j}, &failing);
    const std::string what = "step with flush " + std::to_string(j) + " failed and power lost after";
    cases += crashAtEach(what.c_str(), steps[j - 1], failing.steps, [&](uint64_t k) {
      return platform::FaultPlan{.failFlush = j, .crashAfterStep = k, .loseUnflushed = true};
    });
  }
  RecordProperty("steps", int(counts.steps));
  RecordProperty("cases", cases);
}

INSTANTIATE_TEST_SUITE_P(WritingOperations, CrashMatrixTest, ::testing::ValuesIn(writingOperations()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrand

// kst when the disk fails under it: a read that fails at any point of an export, a
// conversion or an info ends it with exit code 1 and the driver's error, unless
// everything was done already (a read of the final close): never an exit code 0 with
// less than the whole output.
#include <gtest/gtest.h>

#include <sstream>

#include "app/kst/kst.h"
#include "app/kst/kst_fixture.h"
#include "platform/fault_seam.h"
#include "support/temp_dir.h"

namespace kestrand {
namespace {

using testing_support::KstRun;

KstRun runInProcess(const std::vector<std::string>& args) { return testing_support::runKstInProcess(args); }

TEST(KstFaults, AFailingReadAnywhereEndsWithExitOne) {
  testing_support::TempDir dir;
  const std::string fixture = testing_support::makeKstFixture(dir.path().string());
  const std::vector<std::vector<std::string>> commands = {
      {"export", fixture, "CAF\u00c9", "--format", "json"},
      {"to-sqlite", fixture, dir.file("out.db")},
      {"info", fixture},
  };
  for (const std::vector<std::string>& args : commands) {
    uint64_t reads = 0;
    KstRun clean;
    {
      platform::ScopedFaults counting({});
      clean = runInProcess(args);
      ASSERT_EQ(clean.code, 0) << args[0] << ": " << clean.err;
      reads = platform::faultCounts().reads;
    }
    ASSERT_GT(reads, 0u) << args[0];
    const std::string cleanDb = testing_support::fileBytes(dir.file("out.db"));
    std::filesystem::remove(dir.file("out.db"));
    for (uint64_t n = 1; n <= reads; ++n) {
      std::filesystem::remove(dir.file("out.db"));
      platform::FaultPlan plan;
      plan.failRead = n;
      plan.failLaterReads = true;
      KstRun failed;
      {
        platform::ScopedFaults faults(plan);
        failed = runInProcess(args);
      }
      if (failed.code == 0) {
        EXPECT_TRUE(failed.out == clean.out) << args[0] << ", read " << n << " fails: exit 0 with other output";
        if (args[0] == "to-sqlite") {
          EXPECT_TRUE(testing_support::fileBytes(dir.file("out.db")) == cleanDb) << "read " << n;
        }
        continue;
      }
      EXPECT_EQ(failed.code, 1) << args[0] << ", read " << n << " fails";
      EXPECT_NE(failed.err.find("kst: "), std::string::npos) << args[0] << ", read " << n << ": " << failed.err;
    }
  }
}

TEST(KstFaults, AnOutputThatCannotBeWrittenEndsWithExitOne) {
  testing_support::TempDir dir;
  const std::string fixture = testing_support::makeKstFixture(dir.path().string());
  const KstRun run = runInProcess({"export", fixture, "DOS", "--out", "/dev/full"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "kst: the export could not be written completely\n");
  const KstRun nowhere = runInProcess({"export", fixture, "DOS", "--out", dir.file("no/such/dir.csv")});
  EXPECT_EQ(nowhere.code, 1);
  EXPECT_EQ(nowhere.err, "kst: cannot write " + dir.file("no/such/dir.csv") + "\n");
}

}  // namespace
}  // namespace kestrand

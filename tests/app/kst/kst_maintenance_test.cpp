// kst's subcommands that check and change data files: check on a sound and a damaged
// file, remove (and its dry run, which writes nothing and foretells the file's size),
// copy, rename, empty, pack and build, each through the driver's own operation, and
// what they say when the file, the password or the table is wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "app/kst/kst.h"
#include "app/kst/kst_fixture.h"
#include "platform/fault_seam.h"
#include "records/shop_file.h"
#include "store/data_file.h"
#include "store/store_test_support.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "tables/table_test_support.h"

namespace kestrand {
namespace {

using testing_support::ScopedEnvironment;

using testing_support::KstRun;

// Runs kst inside the test's own process and returns its exit code, standard output and standard
// error. Faults set with platform::ScopedFaults and variables set with ScopedEnvironment are in
// force for the run, and the tests below depend on both.
KstRun kst(const std::vector<std::string>& args) { return testing_support::runKstInProcess(args); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The first table's name in UTF-8, as kst prints and accepts it; firstOfKind needs the name as the
// file stores it instead, with one byte for the É.
const std::string kCafe = "CAF\u00c9";

// Each test gets a fresh temporary directory holding the fixture file and the password-protected
// vault. A test that damages, empties or deletes path_ therefore leaves the other tests untouched.
class KstMaintenance : public ::testing::Test {
 protected:
  void SetUp() override {
    // path_ is the file every test reads and changes; vault_ serves only the password cases.
    path_ = testing_support::makeKstFixture(dir_.path().string());
    vault_ = testing_support::makeKstVault(dir_.path().string());
  }
  // The whole table as CSV, or the run's error when it cannot be exported.
  std::string exported(const std::string& path, const std::string& table) {
    const KstRun run = kst({"export", path, table});
    // Returning the error text on failure means a comparison against an expected CSV fails and
    // shows kst's message, instead of matching two empty outputs.
    return run.code == 0 ? run.out : run.err;
  }
  // Changes the file through the store, as a writer that knows nothing of tables.
  void changeFile(const std::function<void(DataFile&)>& change) {
    DataFile file;
    // ASSERT_EQ returns only from this helper: on a failed open, change is skipped but the calling
    // test goes on and fails later on what it checks.
    ASSERT_EQ(testing_support::openForWrite(file, path_, 0x42), 0);
    change(file);
    // The store's file is released before returning, so no later kst run opens path_ while this
    // writer still holds it.
    destroyDataFile(file);
  }
  // The key of the first stored record of table `stored` of kind `type`.
  std::string firstOfKind(const std::string& stored, uint8_t type) {
    const testing_support::RecordList all = testing_support::fileRecords(path_);
    // A record is picked by key prefix, built from the table's number among all records and from
    // the record kind.
    const std::string prefix = testing_support::keyText(testing_support::tableNumberOf(all, stored), type);
    for (const auto& record : all) {
      // The first match in fileRecords' order is returned.
      if (record.first.compare(0, prefix.size(), prefix) == 0) return record.first;
    }
    // With no match the test is marked failed but carries on with an empty key.
    ADD_FAILURE() << "no record of kind " << int(type);
    return {};
  }

  // Clears KST_PASSWORD for every test, so a password in the surrounding environment cannot open
  // the vault; a test that needs one sets it in its own scope.
  ScopedEnvironment noPassword_{"KST_PASSWORD", std::nullopt};
  testing_support::TempDir dir_;
  std::string path_;
  std::string vault_;
};

TEST_F(KstMaintenance, CheckFindsASoundFileSound) {
  const KstRun run = kst({"check", path_});
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  // In the fixture CAFÉ holds 3 records and DOS holds 2; a clean check ends with the single line
  // "sound".
  EXPECT_TRUE(contains(run.out, "table " + kCafe + ": 3 records, sound\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "table DOS: 2 records, sound\n")) << run.out;
  EXPECT_TRUE(run.out.ends_with("\nsound\n")) << run.out;
}

TEST_F(KstMaintenance, CheckReportsDamageAndBuildMendsAKey) {
  // The first entry of CAFÉ's key K_ID, erased behind the driver's back.
  const std::string entry = firstOfKind("CAF\xC9", 0);
  // The entry is erased through DataFile and not through kst, so CAFÉ still counts 3 records while
  // its key lacks one entry, which check has to notice on its own.
  changeFile([&](DataFile& file) { EXPECT_TRUE(testing_support::eraseText(file, entry)); });
  const KstRun damaged = kst({"check", path_});
  // Damage makes check exit 1; only CAFÉ is named as damaged.
  EXPECT_EQ(damaged.code, 1);
  EXPECT_TRUE(contains(damaged.out, "table " + kCafe + ": 3 records, damaged\n  problem: " + kCafe + ": key K_ID"))
      << damaged.out;
  EXPECT_TRUE(contains(damaged.out, "table DOS: 2 records, sound\n")) << damaged.out;
  // The last line ends in " found" instead of the verdict "sound".
  EXPECT_TRUE(damaged.out.ends_with(" found\n")) << damaged.out;

  // A complete key is left as it is; a full build erases its entries and builds them again.
  ASSERT_EQ(kst({"build", path_, kCafe, "k_id"}).code, 0);
  // The key still fails check after the plain build, which left the missing entry missing.
  EXPECT_EQ(kst({"check", path_}).code, 1);
  const KstRun build = kst({"build", path_, kCafe, "k_id", "--full"});
  EXPECT_EQ(build.code, 0) << build.err;
  const KstRun mended = kst({"check", path_});
  EXPECT_EQ(mended.code, 0) << mended.out;
}

TEST_F(KstMaintenance, ACheckWhoseReadsFailNeverSaysSound) {
  uint64_t reads = 0;
  {
    // A plan with no fault only counts reads: the number a sound check makes is the upper bound of
    // the loop below.
    platform::ScopedFaults counting({});
    ASSERT_EQ(kst({"check", path_}).code, 0);
    reads = platform::faultCounts().reads;
  }
  ASSERT_GT(reads, 0u);
  // For each n, the n-th read and every later read fail. Every point at which a check can lose its
  // reads is tried once: with 40 reads, n = 1 fails all of them and n = 40 only the last.
  for (uint64_t n = 1; n <= reads; ++n) {
    platform::FaultPlan plan;
    plan.failRead = n;
    plan.failLaterReads = true;
    KstRun failed;
    {
      // The faults end with this block, so the next round and the rest of the test read normally.
      platform::ScopedFaults faults(plan);
      failed = kst({"check", path_});
    }
    EXPECT_EQ(failed.code, 1) << "read " << n;
    // Wherever the reads stop, the check must exit 1 and must never print the final verdict
    // "sound".
    EXPECT_FALSE(failed.out.ends_with("\nsound\n")) << "read " << n;
  }
}

TEST_F(KstMaintenance, ADryRunChangesNothingAndForetellsTheRemoval) {
  // All the bytes are compared, not just the size, so a dry run that rewrote anything in place is
  // caught.
  const std::string before = testing_support::fileBytes(path_);
  const KstRun dry = kst({"remove", path_, "dos", "--dry-run"});
  ASSERT_EQ(dry.code, 0) << dry.err;
  EXPECT_TRUE(testing_support::fileBytes(path_) == before);
  EXPECT_TRUE(contains(dry.out, "removing DOS (table number ")) << dry.out;
  // DOS's two records carry no key entries and two memo segments, and the dry run must count
  // exactly these.
  EXPECT_TRUE(contains(dry.out, "  data records: 2\n  key entries: 0\n  memo segments: 2\n")) << dry.out;
  EXPECT_TRUE(contains(dry.out, "nothing was changed (dry run)\n"));
  // "file BEFORE -> AFTER bytes": the real removal leaves exactly AFTER.
  const std::size_t arrow = dry.out.find(" -> ", dry.out.find("file "));
  ASSERT_NE(arrow, std::string::npos) << dry.out;
  // std::stoull reads the digits after the arrow and stops at " bytes": "file 12288 -> 8192 bytes"
  // gives 8192.
  const uint64_t after = std::stoull(dry.out.substr(arrow + 4));

  const KstRun removed = kst({"remove", path_, "dos"});
  EXPECT_EQ(removed.code, 0) << removed.err;
  EXPECT_EQ(std::filesystem::file_size(path_), after);
  // Only CAFÉ is left, still with its 3 records.
  EXPECT_EQ(kst({"tables", path_}).out, kCafe + "\t3\n");
  EXPECT_EQ(kst({"check", path_}).code, 0);

  // The last table: the dry run says the file would go, the removal deletes it.
  const KstRun last = kst({"remove", path_, kCafe, "--dry-run"});
  EXPECT_TRUE(contains(last.out, "the file would be deleted")) << last.out;
  EXPECT_EQ(kst({"remove", path_, kCafe}).code, 0);
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(KstMaintenance, CopyAndRenameKeepEveryValue) {
  const std::string cafe = exported(path_, kCafe);
  const std::string other = dir_.file("other.kst");
  // A bare target name copies within the same file, and the table comes out upper-cased as COPIE;
  // a path as the target copies into that file under the old name.
  EXPECT_EQ(kst({"copy", path_, kCafe, "copie"}).code, 0);
  EXPECT_EQ(kst({"copy", path_, kCafe, other}).code, 0);
  EXPECT_EQ(exported(path_, "COPIE"), cafe);
  EXPECT_EQ(exported(other, kCafe), cafe);
  // A target of the form FILE\!NAME copies the table into another file under a new name.
  EXPECT_EQ(kst({"copy", path_, "DOS", other + "\\!OEM"}).code, 0);
  EXPECT_EQ(exported(other, "OEM"), exported(path_, "DOS"));

  // Table names are matched without regard to case, so "copie" finds COPIE.
  EXPECT_EQ(kst({"rename", path_, "copie", "moved"}).code, 0);
  EXPECT_EQ(exported(path_, "MOVED"), cafe);
  // A copy onto itself loses nothing.
  kst({"copy", path_, "DOS", "dos"});
  // A copy onto itself must leave DOS's data equal to the copy made earlier into other.kst.
  EXPECT_EQ(exported(path_, "DOS"), exported(other, "OEM"));
  // Three tables remain: COPIE is now MOVED, and the copy onto itself added none.
  EXPECT_EQ(kst({"tables", path_}).out, kCafe + "\t3\nDOS\t2\nMOVED\t3\n");
  // A move never overwrites a table.
  const KstRun onto = kst({"rename", path_, "moved", "dos"});
  EXPECT_EQ(onto.code, 1);
  // The refusal is error 5. The source is named as stored and the target as typed.
  EXPECT_EQ(onto.err, "kst: " + path_ + ": MOVED to dos: Access Denied (error 5)\n");
  EXPECT_EQ(kst({"check", path_}).code, 0);
  EXPECT_EQ(kst({"check", other}).code, 0);
}

TEST_F(KstMaintenance, EmptyPackAndBuildKeepTheTableWhole) {
  // Schema, CSV and the CSV in K_NAME order are captured before any change, so pack and both
  // builds must keep the records and also their order by key.
  const std::string schema = kst({"schema", path_, kCafe, "--as", "json"}).out;
  const std::string cafe = exported(path_, kCafe);
  const std::string byName = kst({"export", path_, kCafe, "--order", "K_NAME"}).out;
  EXPECT_EQ(kst({"pack", path_, kCafe}).code, 0);
  EXPECT_EQ(kst({"build", path_, kCafe}).code, 0);
  EXPECT_EQ(kst({"build", path_, kCafe, "--full"}).code, 0);
  EXPECT_EQ(exported(path_, kCafe), cafe);
  // The rebuilt K_NAME entries must still lead to the same records in the same order.
  EXPECT_EQ(kst({"export", path_, kCafe, "--order", "K_NAME"}).out, byName);
  EXPECT_EQ(kst({"check", path_}).code, 0);

  const KstRun emptied = kst({"empty", path_, kCafe});
  EXPECT_EQ(emptied.code, 0) << emptied.err;
  EXPECT_EQ(kst({"count", path_, kCafe}).out, "0\n");
  // Emptying removes the records only: CAFÉ keeps its schema, and DOS keeps its 2 records.
  EXPECT_EQ(kst({"schema", path_, kCafe, "--as", "json"}).out, schema);
  EXPECT_EQ(kst({"count", path_, "DOS"}).out, "2\n");
  EXPECT_EQ(kst({"check", path_}).code, 0);
}

TEST_F(KstMaintenance, FailuresSayWhatFailed) {
  const std::string missing = dir_.file("missing.kst");
  // The wrong password is in force for the whole test, so every vault case meets a wrong password
  // rather than none; path_ needs no password and ignores it.
  ScopedEnvironment wrong("KST_PASSWORD", "wrong");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string noTable = "kst: " + path_ + ": no table NOPE: File Not Found (error 2)\n";
  // Where a table is named, the message names it (T) before the password fault; the file-level
  // form, as check gives it, has no table.
  const std::string badPassword = "kst: " + vault_ + ": T: wrong or missing password: Invalid Data File (error 36)\n";
  const std::string data = dir_.file("rows.csv");
  // A small valid CSV, so the import cases fail on the file, the password or the table, and never
  // on the data.
  testing_support::writeBytes(data, "N\n1\n");
  const Case cases[] = {
      {{"import", missing, "T", data}, "kst: " + missing + ": File Not Found (error 2)\n"},
      {{"import", vault_, "T", data}, badPassword},
      {{"import", path_, "NOPE", data}, noTable},
      {{"import", path_, "DOS", dir_.file("none.csv")}, "kst: cannot read " + dir_.file("none.csv") + "\n"},
      {{"check", missing}, "kst: " + missing + ": File Not Found (error 2)\n"},
      {{"check", vault_}, "kst: " + vault_ + ": wrong or missing password: Invalid Data File (error 36)\n"},
      {{"remove", missing, "T"}, "kst: " + missing + ": File Not Found (error 2)\n"},
      {{"remove", path_, "NOPE", "--dry-run"}, noTable},
      {{"copy", path_, "NOPE", "X"}, noTable},
      {{"rename", path_, "NOPE", "X"}, noTable},
      {{"empty", path_, "NOPE"}, noTable},
      {{"pack", path_, "NOPE"}, noTable},
      {{"build", path_, "NOPE"}, noTable},
      {{"remove", vault_, "T"}, badPassword},
      {{"pack", vault_, "T"}, badPassword},
      {{"build", path_, "DOS", "K_NONE"}, "kst: " + path_ + ": DOS has no key K_NONE\n"},
      {{"copy", path_, "DOS", "\u6f22"}, "kst: the new name \u6f22 holds a character Windows-1252 cannot hold\n"},
  };
  // Nothing in the list, dry run and copies into path_ included, may change a byte of path_.
  const std::string before = testing_support::fileBytes(path_);
  for (const Case& c : cases) {
    const KstRun run = kst(c.args);
    // The first two arguments show which case failed.
    EXPECT_EQ(run.code, 1) << c.args[0] << " " << c.args[1];
    // Failures write nothing to standard output.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_TRUE(testing_support::fileBytes(path_) == before);
}

TEST_F(KstMaintenance, AFailingWriteEndsWithExitOneAndTheTableIntact) {
  const std::string cafe = exported(path_, kCafe);
  const std::vector<std::vector<std::string>> commands = {
      {"remove", path_, kCafe}, {"empty", path_, kCafe}, {"build", path_, kCafe, "--full"}, {"copy", path_, kCafe, "C2"}};
  for (const std::vector<std::string>& args : commands) {
    // Each command here writes to the file. It must end with exit 1 and a store error code in its
    // message.
    const KstRun failed = testing_support::runKstWithFailingWrites(args);
    EXPECT_EQ(failed.code, 1) << args[0];
    EXPECT_TRUE(contains(failed.err, "(error ")) << args[0] << ": " << failed.err;
    // CAFÉ must export exactly as before, so no remove, empty, full build or copy is seen half
    // done.
    EXPECT_EQ(exported(path_, kCafe), cafe) << args[0];
  }
}

}  // namespace
}  // namespace kestrand

// Multi-file transactions at the storage level: which control file a commit uses and
// what its markers say, rollback, recovery of a pending commit that carries a marker,
// and a crash at every write of a commit across two directories.
#include "store/transaction.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/fault_seam.h"
#include "store/byte_coding.h"
#include "store/commit.h"
#include "store/corruption.h"
#include "store/data_file_access.h"
#include "store/page_allocation.h"
#include "store/record_tree.h"
#include "store/report_numbers.h"
#include "store/store_test_support.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace kestrand {
namespace {

using namespace testing_support;

const std::string kMarkerKey(1, char(0xFF));

struct Marker {
  uint32_t id = 0;
  std::string name;
};

std::string idKey(uint32_t id) {
  uint8_t bytes[4];
  storeLe32(bytes, id);
  return std::string(reinterpret_cast<const char*>(bytes), 4);
}

std::string markerData(uint32_t id, const std::string& name) { return idKey(id) + name + std::string(1, '\0'); }

// The records of a file without its marker, and the marker.
RecordSet withoutMarker(RecordSet records) {
  records.erase(kMarkerKey);
  return records;
}

std::optional<Marker> markerOf(const RecordSet& records) {
  auto found = records.find(kMarkerKey);
  if (found == records.end()) return std::nullopt;
  const std::string& data = found->second;
  EXPECT_GE(data.size(), 5u);
  EXPECT_EQ(data.back(), '\0');
  return Marker{loadLe32(reinterpret_cast<const uint8_t*>(data.data())), data.substr(4, data.size() - 5)};
}

RecordSet readFile(const std::string& path) {
  DataFile file;
  EXPECT_EQ(openDataFile(file, path, kDenyNone | kReadWrite, ""), 0);
  return readAll(file);
}

RecordSet readAndRepair(const std::string& path) {
  DataFile file;
  EXPECT_EQ(openForWrite(file, path, kDenyNone | kReadWrite), 0);
  RecordSet records = readAll(file);
  truncateToUsed(file);
  destroyDataFile(file);
  return records;
}

RecordSet someRecords(const std::string& prefix, int count, uint32_t seed) {
  RecordSet records;
  for (int i = 0; i < count; ++i) records[prefix + std::to_string(1000 + i)] = noise(i % 9 == 0 ? 800 : 50, seed + i);
  return records;
}

// A change over many pages: the first third erased, records added behind everything.
RecordSet change(DataFile* file, RecordSet records, uint32_t seed) {
  std::vector<std::string> gone;
  for (const auto& [key, data] : records)
    if (gone.size() < records.size() / 3) gone.push_back(key);
  for (const std::string& key : gone) {
    if (file != nullptr) {
      EXPECT_TRUE(eraseText(*file, key));
    }
    records.erase(key);
  }
  for (int i = 0; i < 60; ++i) {
    const std::string key = "z" + std::to_string(i);
    if (file != nullptr) insertText(*file, key, noise(120, seed + i));
    records[key] = noise(120, seed + i);
  }
  return records;
}

class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    armErrorExit();
    for (const char* sub : {"one", "two", "three"}) std::filesystem::create_directory(dir.file(sub));
    paths = {dir.file("one/a.kst"), dir.file("two/b.kst"), dir.file("three/c.kst")};
    for (std::size_t i = 0; i < paths.size(); ++i) {
      olds.push_back(someRecords("k", 150, uint32_t(100 * i)));
      makeSettledFile(paths[i], olds.back());
      news.push_back(change(nullptr, olds.back(), uint32_t(7000 + 100 * i)));
    }
  }

  void TearDown() override {
    rollbackTransaction(set);
    setControlFileName(set, "");
    for (const std::string& path : paths) EXPECT_EQ(checkerProblems(path), "") << path;
  }

  // Opens file i for writing and enrols it; with `changed` also makes its change.
  void enrol(DataFile& file, std::size_t i, bool changed) {
    ASSERT_EQ(openForWrite(file, paths[i], kDenyNone | kReadWrite), 0);
    enrolDataFile(set, file);
    beginWrite(file);
    if (changed) change(&file, olds[i], uint32_t(7000 + 100 * i));
  }

  std::string tcf(const char* sub) const { return dir.file(std::string(sub) + "/kestrand.tcf"); }

  TempDir dir;
  TransactionSet& set = transactionSet();
  std::vector<std::string> paths;
  std::vector<RecordSet> olds;
  std::vector<RecordSet> news;
};

TEST_F(TransactionTest, OneModifiedFileCommitsAloneWithoutControlFileOrMarker) {
  DataFile a, b;
  enrol(a, 0, true);
  enrol(b, 1, false);
  ASSERT_EQ(commitTransaction(set), 0);
  destroyDataFile(a);
  destroyDataFile(b);
  EXPECT_EQ(readAndRepair(paths[0]), news[0]);  // no marker among the records
  EXPECT_EQ(readAndRepair(paths[1]), olds[1]);
  EXPECT_FALSE(std::filesystem::exists(tcf("one")));
  EXPECT_FALSE(std::filesystem::exists(tcf("two")));
}

// Without an explicit name the default control file of the first modified file enrolled
// serves the whole commit: only its directory gets one, its own file's marker uses the
// short form, the other's its full name; afterwards the control file holds no id.
TEST_F(TransactionTest, TwoDirectoriesShareTheFirstFilesControlFile) {
  DataFile a, b;
  enrol(a, 0, true);
  enrol(b, 1, true);
  ASSERT_EQ(commitTransaction(set), 0);
  destroyDataFile(a);
  destroyDataFile(b);
  const RecordSet recordsA = readAndRepair(paths[0]);
  const RecordSet recordsB = readAndRepair(paths[1]);
  EXPECT_EQ(withoutMarker(recordsA), news[0]);
  EXPECT_EQ(withoutMarker(recordsB), news[1]);
  const auto markerA = markerOf(recordsA);
  const auto markerB = markerOf(recordsB);
  ASSERT_TRUE(markerA && markerB);
  EXPECT_EQ(markerA->id, markerB->id);
  EXPECT_EQ(markerA->name, "C:\\kesTranD.TCF");
  EXPECT_EQ(markerB->name, std::filesystem::path(tcf("one")).lexically_normal().string());
  ASSERT_TRUE(std::filesystem::exists(tcf("one")));
  EXPECT_FALSE(std::filesystem::exists(tcf("two")));
  EXPECT_EQ(readFile(tcf("one")), RecordSet{});
}

TEST_F(TransactionTest, AnExplicitControlFileIsTheOnlyOneUsed) {
  const std::string control = dir.file("shared.tcf");
  EXPECT_TRUE(setControlFileName(set, control));
  EXPECT_EQ(set.previousName, std::nullopt);
  DataFile a, b;
  enrol(a, 0, true);
  enrol(b, 1, true);
  ASSERT_EQ(commitTransaction(set), 0);
  destroyDataFile(a);
  destroyDataFile(b);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto marker = markerOf(readAndRepair(paths[i]));
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->name, control);
  }
  EXPECT_TRUE(std::filesystem::exists(control));
  EXPECT_FALSE(std::filesystem::exists(tcf("one")));
  EXPECT_FALSE(std::filesystem::exists(tcf("two")));
  EXPECT_TRUE(setControlFileName(set, ""));
  EXPECT_EQ(set.previousName, control);
  EXPECT_EQ(set.explicitName, std::nullopt);
}

// Ids already recorded (by transactions of other processes still in their first phase)
// are skipped: the commit takes the first free one from the clock on.
TEST_F(TransactionTest, ARecordedCandidateIdMovesToTheNext) {
  const uint32_t now = uint32_t(std::time(nullptr));
  {
    DataFile control;
    ASSERT_EQ(openForWrite(control, tcf("one"), kCreate | kDenyNone | kReadWrite), 0);
    for (uint32_t id = now - 1; id <= now + 10; ++id) insertText(control, idKey(id));
    destroyDataFile(control);
  }
  DataFile a, b;
  enrol(a, 0, true);
  enrol(b, 1, true);
  ASSERT_EQ(commitTransaction(set), 0);
  destroyDataFile(a);
  destroyDataFile(b);
  const auto marker = markerOf(readAndRepair(paths[0]));
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->id, now + 11);
  EXPECT_EQ(readFile(tcf("one")).size(), 12u);  // the others' ids stay
}

TEST_F(TransactionTest, RollbackLeavesEveryFileAsItWas) {
  std::vector<std::string> before;
  for (const std::string& path : paths) before.push_back(fileBytes(path));
  DataFile a, b, c;
  enrol(a, 0, true);
  enrol(b, 1, true);
  enrol(c, 2, true);
  rollbackTransaction(set);
  EXPECT_EQ(set.enrolled, nullptr);
  for (DataFile* file : {&a, &b, &c}) {
    EXPECT_FALSE(file->enrolled());
    EXPECT_FALSE(file->accessLocked());  // every file's access is given up
    destroyDataFile(*file);
  }
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_TRUE(fileBytes(paths[i]) == before[i]) << paths[i];
}

// A transaction that met a corruption report commits nothing, in no file.
TEST_F(TransactionTest, AFailedTransactionCommitsNothing) {
  std::vector<std::string> before;
  for (const std::string& path : paths) before.push_back(fileBytes(path));
  DataFile a, b;
  enrol(a, 0, true);
  enrol(b, 1, true);
  failTransaction(set, b);
  EXPECT_EQ(commitTransaction(set), err::kFileSystemError);
  destroyDataFile(a);
  destroyDataFile(b);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(fileBytes(paths[i]) == before[i]) << paths[i];
  EXPECT_FALSE(std::filesystem::exists(tcf("one")));
}

// A file closed while enrolled takes nothing to disk and the transaction can only fail.
TEST_F(TransactionTest, AFileLeavingWithChangesFailsTheTransaction) {
  const std::string before = fileBytes(paths[0]);
  DataFile a, b;
  enrol(a, 0, true);
  enrol(b, 1, true);
  destroyDataFile(a);
  EXPECT_TRUE(fileBytes(paths[0]) == before);
  EXPECT_EQ(set.enrolled, &b);
  EXPECT_EQ(commitTransaction(set), err::kFileSystemError);
  destroyDataFile(b);
  EXPECT_EQ(readAndRepair(paths[1]), olds[1]);
}

// Recovery of a pending commit whose marker names a control file, made by hand: phase 1
// of a change that carries the marker, and the control file with or without its id.
class MarkedRecoveryTest : public TransactionTest {
 protected:
  static constexpr uint32_t kId = 0x01020304;

  void prepareMarkedCommit(const std::string& controlName) {
    DataFile a;
    ASSERT_EQ(openForWrite(a, paths[0], kDenyNone | kReadWrite), 0);
    change(&a, olds[0], 7000);
    insertText(a, kMarkerKey, markerData(kId, controlName));
    stopAfterPhaseOne(a);
  }
  void makeControlFile(const std::string& path, bool holdingTheId) {
    DataFile control;
    ASSERT_EQ(openForWrite(control, path, kCreate | kDenyNone | kReadWrite), 0);
    insertText(control, idKey(kId + 1));
    if (holdingTheId) insertText(control, idKey(kId));
    destroyDataFile(control);
  }
};

TEST_F(MarkedRecoveryTest, TheControlFileDecides) {
  struct Case {
    const char* what;
    bool shortForm;
    bool holdingTheId;
    bool rollsForward;
  } cases[] = {
      {"own directory, id recorded", true, true, false},
      {"own directory, id gone", true, false, true},
      {"named in full, id recorded", false, true, false},
      {"named in full, id gone", false, false, true},
  };
  const std::string settled = fileBytes(paths[0]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(paths[0], settled);
    std::filesystem::remove(tcf("one"));
    std::filesystem::remove(tcf("two"));
    const std::string control = c.shortForm ? tcf("one") : tcf("two");
    makeControlFile(control, c.holdingTheId);
    prepareMarkedCommit(c.shortForm ? kDefaultControlFileMark : control);
    const std::string pending = fileBytes(paths[0]);
    const RecordSet expected = c.rollsForward ? news[0] : olds[0];
    EXPECT_EQ(withoutMarker(readFile(paths[0])), expected);
    EXPECT_TRUE(fileBytes(paths[0]) == pending) << "a reader wrote";
    EXPECT_EQ(withoutMarker(readAndRepair(paths[0])), expected);
    EXPECT_EQ(checkerProblems(paths[0]), "");
  }
}

// Whether to roll back or forward cannot be known without the control file: the access
// fails with its own report, and neither a reader nor a writer changes the file.
TEST_F(MarkedRecoveryTest, AnUnreachableControlFileFailsTheAccessAndLeavesTheFile) {
  prepareMarkedCommit(kDefaultControlFileMark);
  const std::string pending = fileBytes(paths[0]);
  for (uint32_t flags : {kDenyNone | kReadWrite, kDenyAll | kReadWrite}) {
    DataFile file;
    EXPECT_EQ(reportOf([&] { openDataFile(file, paths[0], flags, ""); }), kReportControlFileUnavailable);
  }
  EXPECT_TRUE(fileBytes(paths[0]) == pending);
  // Once the control file is back (without the id), the commit rolls forward.
  makeControlFile(tcf("one"), false);
  EXPECT_EQ(withoutMarker(readAndRepair(paths[0])), news[0]);
}

// A child commits a transaction over two files in two directories and is ended right
// after each of its writes, flushes and cuts in turn: both files then show the old state
// or both the new one, and once the new one shows, every later crash shows it too.
TEST_F(TransactionTest, ACrashAtEveryStepOfACommitAcrossTwoDirectories) {
  const std::string baseA = fileBytes(paths[0]);
  const std::string baseB = fileBytes(paths[1]);
  auto commitInChild = [&](const platform::FaultPlan& plan) {
    return runInChild([&] {
      DataFile a, b;
      enrol(a, 0, true);
      enrol(b, 1, true);
      platform::armFaults(plan);
      const ErrorCode result = commitTransaction(set);
      std::ofstream(dir.file("steps")) << platform::faultCounts().steps;
      platform::disarmFaults();
      return result == 0 ? 0 : 11;
    });
  };
  ASSERT_EQ(commitInChild(platform::FaultPlan{}), 0);
  uint64_t steps = 0;
  std::ifstream(dir.file("steps")) >> steps;
  ASSERT_GT(steps, 10u);
  bool sawNew = false;
  bool sawOld = false;
  for (uint64_t k = 1; k <= steps; ++k) {
    SCOPED_TRACE("crash after step " + std::to_string(k) + " of " + std::to_string(steps));
    writeBytes(paths[0], baseA);
    writeBytes(paths[1], baseB);
    std::filesystem::remove(tcf("one"));
    platform::FaultPlan plan;
    plan.crashAfterStep = k;
    ASSERT_EQ(commitInChild(plan), platform::kFaultCrashExitCode);
    const RecordSet a = withoutMarker(readAndRepair(paths[0]));
    const RecordSet b = withoutMarker(readAndRepair(paths[1]));
    const bool newA = a == news[0];
    ASSERT_TRUE(newA || a == olds[0]);
    ASSERT_EQ(newA, b == news[1]);
    ASSERT_TRUE(newA || b == olds[1]);
    ASSERT_EQ(checkerProblems(paths[0]), "");
    ASSERT_EQ(checkerProblems(paths[1]), "");
    if (sawNew) {
      ASSERT_TRUE(newA);
    }
    sawNew = newA;
    sawOld = sawOld || !newA;
  }
  EXPECT_TRUE(sawNew);
  EXPECT_TRUE(sawOld);
}

}  // namespace
}  // namespace kestrand

// REMOVE through the driver: what counts as another table, shared files, other
// processes, a commit that fails and a crash at every step of the commit.
#include "tables/table_removal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "filelayer/operation_code.h"
#include "platform/fault_seam.h"
#include "runtime/clip.h"
#include "store/data_file_access.h"
#include "store/record_tree.h"
#include "store/store_test_support.h"
#include "support/child_process.h"
#include "support/lock_probe.h"
#include "tables/table_records.h"
#include "tables/table_test_support.h"

namespace kestrand {
namespace {

using testing_support::fileBytes;
using testing_support::fileExists;
using testing_support::fileRecords;
using testing_support::makeTables;
using testing_support::RecordList;
using testing_support::DeclaredFile;
using testing_support::tableNames;
using testing_support::tableRecords;

using TableRemovalTest = testing_support::TableTest;

TEST_F(TableRemovalTest, ATableThatDoesNotMatchTheDeclarationGoesAllTheSame) {
  const std::string path = file("shop.kst");
  makeTables(path, {{"A", 5}, {"B", 5}});
  DeclaredFile other(DeclaredFile::kTable, path + "\\!a");
  other.declarePlainRecord(20);
  EXPECT_EQ(other.open(), err::kInvalidRecordDeclaration);
  EXPECT_EQ(other.remove(), 0);
  EXPECT_EQ(tableNames(fileRecords(path)), std::vector<std::string>{"B"});
}

// An operation that fails leaves every byte of the file as it was, also those behind
// its used part that a close cuts (here 256 left behind by an earlier commit).
TEST_F(TableRemovalTest, AFailedRemovalOrOpenLeavesEveryByteOfTheFile) {
  const std::string path = file("shop.kst");
  makeTables(path, {{"A", 5}});
  const std::string bytes = fileBytes(path) + std::string(256, 'x');
  testing_support::writeBytes(path, bytes);
  DeclaredFile missing(DeclaredFile::kTable, path + "\\!nosuch");
  EXPECT_EQ(missing.remove(), err::kFileNotFound);
  EXPECT_TRUE(fileBytes(path) == bytes);
  EXPECT_EQ(missing.open(), err::kFileNotFound);
  EXPECT_TRUE(fileBytes(path) == bytes);
  DeclaredFile other(DeclaredFile::kTable, path + "\\!a");
  other.declarePlainRecord(20);
  EXPECT_EQ(other.open(), err::kInvalidRecordDeclaration);
  EXPECT_TRUE(fileBytes(path) == bytes);
}

TEST_F(TableRemovalTest, TheTransactionMarkerIsNoTable) {
  const std::string path = file("shop.kst");
  makeTables(path, {{"A", 5}});
  {
    DataFile dataFile;
    ASSERT_EQ(testing_support::openForWrite(dataFile, path, 0x42), 0);
    testing_support::insertText(dataFile, "\xFF", "marker");
    destroyDataFile(dataFile);
  }
  EXPECT_EQ(DeclaredFile(DeclaredFile::kTable, path + "\\!a").remove(), 0);
  EXPECT_FALSE(fileExists(path));
}

TEST_F(TableRemovalTest, TheEmptyNameIsATableAndUnnamedIsToo) {
  const std::string path = file("shop.kst");
  makeTables(path, {{"", 2}, {"X", 2}});
  const RecordList before = fileRecords(path);
  EXPECT_EQ(DeclaredFile(DeclaredFile::kTable, path + "\\!x").remove(), 0);
  const RecordList after = fileRecords(path);
  EXPECT_EQ(tableNames(after), std::vector<std::string>{""});
  EXPECT_EQ(tableRecords(after, ""), tableRecords(before, ""));
  EXPECT_EQ(DeclaredFile(DeclaredFile::kTable, path + "\\!").open(), 0);

  const std::string unnamed = file("plain.kst");
  makeTables(unnamed, {{"UNNAMED", 2}});
  EXPECT_EQ(DeclaredFile(DeclaredFile::kTable, unnamed).remove(), 0);
  EXPECT_FALSE(fileExists(unnamed));
}

TEST_F(TableRemovalTest, ADirectoryIsNoDataFile) {
  std::filesystem::create_directory(file("folder.kst"));
  EXPECT_EQ(DeclaredFile(DeclaredFile::kTable, file("folder.kst")).remove(), err::kAccessDenied);
  EXPECT_TRUE(std::filesystem::is_directory(file("folder.kst")));
}

TEST_F(TableRemovalTest, TheLastTableStaysWhileAnotherBlockHoldsIt) {
  const std::string path = file("shop.kst");
  makeTables(path, {{"A", 5}});
  const RecordList before = fileRecords(path);
  DeclaredFile holder(DeclaredFile::kTable, path + "\\!a");
  ASSERT_EQ(holder.open(), 0);
  EXPECT_EQ(DeclaredFile(DeclaredFile::kTable, path + "\\!a").remove(), err::kFileIsAlreadyLocked);
  EXPECT_EQ(holder.close(), 0);
  EXPECT_EQ(fileRecords(path), before);
  EXPECT_EQ(holder.open(), 0);
}

// Every kind of record a table owns goes with it: key entries (type bytes 0x00 to
// 0xF2), counters (0xF6) and memo segments (0xFC), besides its data, definition and
// locale; the same kinds of the other tables stay. Built at the storage level, as no
// record operation writes them yet.
TEST_F(TableRemovalTest, EveryKindOfRecordOfTheTableGoesAndNoneOfTheOthers) {
  const std::string path = file("shop.kst");
  makeTables(path, {{"A", 3}, {"B", 3}, {"C", 3}});
  std::string numberOfB;
  {
    DataFile dataFile;
    ASSERT_EQ(testing_support::openForWrite(dataFile, path, 0x42), 0);
    for (const char* name : {"A", "B", "C"}) {
      const StoreRecord* stored = findExact(dataFile, *tableNameRecord(name));
      ASSERT_NE(stored, nullptr);
      const std::string number(reinterpret_cast<const char*>(stored->bytes()) + stored->keyLength, 4);
      if (std::string(name) == "B") numberOfB = number;
      for (uint8_t type : {0x00, 0x01, 0xEF, 0xF2, 0xF6, 0xFC}) {
        testing_support::insertText(dataFile, number + char(type) + "entry", std::string(name) + " owns this");
      }
    }
    destroyDataFile(dataFile);
  }
  const RecordList before = fileRecords(path);
  ASSERT_EQ(tableRecords(before, "B").size(), 7u + 6u);  // name, 3 data, counters, definition, locale

  EXPECT_EQ(DeclaredFile(DeclaredFile::kTable, path + "\\!b").remove(), 0);
  const RecordList after = fileRecords(path);
  for (const auto& record : after) EXPECT_NE(record.first.substr(0, 4), numberOfB);
  EXPECT_TRUE(tableRecords(after, "A") == tableRecords(before, "A"));
  EXPECT_TRUE(tableRecords(after, "C") == tableRecords(before, "C"));
  EXPECT_EQ(after.size(), before.size() - tableRecords(before, "B").size());
}

// Any other process that has the file open keeps its last table, whether or not it
// follows the lock protocol: a program with the table open, one that only opened the
// file, one that holds a plain lock at a reader slot. The file is left byte for byte,
// and its last table goes once the other process let go.
TEST_F(TableRemovalTest, AnyOtherProcessThatHasTheFileOpenKeepsItsLastTable) {
  enum Holder { kTableOpen, kOnlyOpen, kPlainLockAtAReaderSlot };
  for (Holder holder : {kTableOpen, kOnlyOpen, kPlainLockAtAReaderSlot}) {
    SCOPED_TRACE(holder);
    const std::string path = file("shop.kst");
    makeTables(path, {{"A", 5}, {"B", 5}});
    if (holder == kPlainLockAtAReaderSlot) {
      // A reader that never leaves: commits wait for it, so the file holds A alone.
      ASSERT_EQ(DeclaredFile(DeclaredFile::kTable, path + "\\!b").remove(), 0);
    }
    testing_support::Signal ready;
    testing_support::Signal done;
    testing_support::Child other([&] {
      if (holder == kTableOpen) {
        DeclaredFile table(DeclaredFile::kTable, path + "\\!a");
        if (table.open() != 0) return 1;
        ready.notify();
        done.wait();
        return table.close() == 0 ? 0 : 2;
      }
      const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) return 1;
      struct flock slot {};
      slot.l_type = F_WRLCK;
      slot.l_whence = SEEK_SET;
      slot.l_start = off_t{kLockBase} + 5;
      slot.l_len = 1;
      if (holder == kPlainLockAtAReaderSlot && ::fcntl(fd, F_SETLK, &slot) != 0) return 2;
      ready.notify();
      done.wait();
      ::close(fd);
      return 0;
    });
    ASSERT_TRUE(ready.wait());
    // Another table can go meanwhile: the file stays.
    if (holder != kPlainLockAtAReaderSlot) {
      EXPECT_EQ(DeclaredFile(DeclaredFile::kTable, path + "\\!b").remove(), 0);
    }
    const std::string before = fileBytes(path);
    EXPECT_EQ(DeclaredFile(DeclaredFile::kTable, path + "\\!a").remove(), err::kFileIsAlreadyLocked);
    EXPECT_TRUE(fileBytes(path) == before);
    done.notify();
    EXPECT_EQ(other.wait(), 0);
    EXPECT_EQ(DeclaredFile(DeclaredFile::kTable, path + "\\!a").remove(), 0);
    EXPECT_FALSE(fileExists(path));
  }
}

// The data file given through a symbolic link: removing its last table deletes the file
// itself, and the link is left pointing at nothing.
TEST_F(TableRemovalTest, TheLastTableThroughASymbolicLinkDeletesTheFileItself) {
  const std::string real = file("real.kst");
  const std::string link = file("link.kst");
  makeTables(real, {{"ONLY", 4}});
  std::filesystem::create_symlink(real, link);
  EXPECT_EQ(DeclaredFile(DeclaredFile::kTable, link + "\\!only").remove(), 0);
  EXPECT_FALSE(fileExists(real));
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(link)));
}

// Another process creates a table while the last table is removed, in the moment
// between the decision to delete the file and the deletion (widened by a pause). Its
// table is never lost: either the removal sees it and is refused, or its table goes
// into a new file of that name.
TEST_F(TableRemovalTest, ATableCreatedWhileTheLastTableGoesIsNeverLost) {
  const std::string path = file("shop.kst");
  for (int stage : {0, 1}) {
    SCOPED_TRACE(stage == 0 ? "before the file is looked at" : "once it was found free");
    std::filesystem::remove(path);
    makeTables(path, {{"A", 5}});
    testing_support::Signal deciding;
    testing_support::Child creator([&] {
      if (!deciding.wait()) return 1;
      return DeclaredFile(DeclaredFile::kTable, path + "\\!x").create() == 0 ? 0 : 2;
    });
    ErrorCode removed = 0;
    bool paused = false;
    {
      platform::ScopedFaults pausing({.duringRemove = [&](int at) {
        if (at != stage) return;
        paused = true;
        deciding.notify();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }});
      removed = DeclaredFile(DeclaredFile::kTable, path + "\\!a").remove();
    }
    EXPECT_TRUE(paused);
    if (!paused) deciding.notify();
    EXPECT_EQ(creator.wait(), 0);
    const std::vector<std::string> names = tableNames(fileRecords(path));
    if (removed == 0) {
      EXPECT_EQ(names, std::vector<std::string>{"X"});
    } else {
      EXPECT_EQ(removed, err::kFileIsAlreadyLocked);
      EXPECT_EQ(names, (std::vector<std::string>{"A", "X"}));
    }
    if (stage == 1) {
      EXPECT_EQ(removed, 0);  // found free: the creator comes too late for the old file
    }
  }
}

// A process that waits for the lock of a file that is deleted meanwhile (here by a
// program outside the lock protocol) finds it gone and starts again on the name: its
// table goes into a new file.
TEST_F(TableRemovalTest, AProcessWaitingOnAFileThatIsDeletedStartsAgainOnTheName) {
  const std::string path = file("shop.kst");
  makeTables(path, {{"A", 5}});
  const int holder = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  struct flock writer {};
  writer.l_type = F_WRLCK;
  writer.l_whence = SEEK_SET;
  writer.l_start = off_t{kLockBase} + kWriterByte;
  writer.l_len = 1;
  ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &writer), 0);
  testing_support::Child creator([&] {
    ::close(holder);  // the lock stays the parent's alone
    return DeclaredFile(DeclaredFile::kTable, path + "\\!x").create() == 0 ? 0 : 1;
  });
  // The creator has the file open (its sharing marker shows) and waits for the writer byte.
  for (int waited = 0; !testing_support::byteLockedByOthers(path, (uint64_t{1} << 32) + 1); ++waited) {
    ASSERT_LT(waited, 20000) << "the creator never opened the file";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ::close(holder);
  EXPECT_EQ(creator.wait(), 0);
  EXPECT_EQ(tableNames(fileRecords(path)), std::vector<std::string>{"X"});
}

// One flipped byte in the header's region table (a start of region 1 or 2, ends across
// the classes): the removal is refused before anything is written, never a removal
// from a misread file, never a crash.
TEST_F(TableRemovalTest, ADamagedRegionTableIsRefusedAndTheFileLeftAlone) {
  const std::string original = file("original.kst");
  const std::string path = file("shop.kst");
  makeTables(original, {{"A", 60}, {"B", 200, 300}, {"C", 30, 2000}});
  const std::string good = fileBytes(original);
  for (std::size_t at : {36u, 37u, 38u, 39u, 43u, 280u, 308u, 350u, 400u, 451u, 500u}) {
    for (uint8_t mask : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
      SCOPED_TRACE("byte " + std::to_string(at) + " ^ " + std::to_string(mask));
      std::string damaged = good;
      damaged[at] = char(uint8_t(damaged[at]) ^ mask);
      testing_support::writeBytes(path, damaged);
      EXPECT_EQ(DeclaredFile(DeclaredFile::kTable, path + "\\!b").remove(), err::kFileSystemError);
      EXPECT_EQ(runtime::CLIP(fileErrorCode()), "1740");
      EXPECT_TRUE(fileBytes(path) == damaged) << "the file changed";
    }
  }
}

// A write of the removal that fails, at each of its writes in turn: alone, as a full
// disk from there on, or stored only in part. The result says what happened: 0 when the
// removal is durable (whatever the second phase met), otherwise the exact error with
// the file unchanged byte for byte. A fresh writer then finds exactly that state.
TEST_F(TableRemovalTest, AFailingWriteNeverMisreportsTheRemoval) {
  const std::string original = file("original.kst");
  const std::string path = file("shop.kst");
  makeTables(original, {{"A", 50}, {"B", 300, 40}, {"C", 50}});
  const RecordList all = fileRecords(original);
  const std::string before = fileBytes(original);
  uint64_t writes = 0;
  {
    std::filesystem::copy_file(original, path);
    platform::ScopedFaults counting(platform::FaultPlan{});
    ASSERT_EQ(DeclaredFile(DeclaredFile::kTable, path + "\\!b").remove(), 0);
    writes = platform::faultCounts().writes;
  }
  const RecordList withoutB = fileRecords(path);
  ASSERT_EQ(tableNames(withoutB), (std::vector<std::string>{"A", "C"}));

  struct Failure {
    const char* name;
    platform::FaultPlan plan;
    ErrorCode reported;  // when the removal did not happen
  };
  uint64_t failed = 0, done = 0;
  for (uint64_t n = 1; n <= writes; ++n) {
    const Failure failures[] = {{"alone", {.failWrite = n}, 339},  // Handle Disk Full
                                {"full disk", {.failWrite = n, .failLaterWrites = true}, 339},
                                {"short", {.shortWrite = n}, err::kAccessDenied}};
    for (const Failure& failure : failures) {
      SCOPED_TRACE(std::string(failure.name) + " at write " + std::to_string(n));
      std::filesystem::copy_file(original, path, std::filesystem::copy_options::overwrite_existing);
      ErrorCode result = 0;
      {
        platform::ScopedFaults faults(failure.plan);
        result = DeclaredFile(DeclaredFile::kTable, path + "\\!b").remove();
      }
      if (result != 0) {
        EXPECT_EQ(result, failure.reported);
        EXPECT_TRUE(fileBytes(path) == before) << "the file changed";
        if (result == err::kFileSystemError) ADD_FAILURE() << "report " << fileErrorCode();
      }
      {
        DataFile dataFile;  // the next writer completes what the removal left
        ASSERT_EQ(testing_support::openForWrite(dataFile, path, 0x42), 0);
        destroyDataFile(dataFile);
      }
      EXPECT_EQ(fileRecords(path), result == 0 ? withoutB : all);
      ++(result == 0 ? done : failed);
    }
  }
  EXPECT_GT(failed, 0u);
  EXPECT_GT(done, 0u);
}

// A crash after every write, flush and cut of the removal's commit: the process alone,
// and the system with it (what was not flushed lost, all of it or a part).
TEST_F(TableRemovalTest, ACrashAtAnyStepOfTheCommitLeavesAllOrAllButTheTable) {
  const std::string original = file("original.kst");
  const std::string path = file("shop.kst");
  makeTables(original, {{"A", 40}, {"B", 400, 40}, {"C", 40}});
  const RecordList all = fileRecords(original);
  RecordList withoutB;
  const RecordList b = tableRecords(all, "B");
  for (const auto& record : all) {
    if (std::find(b.begin(), b.end(), record) == b.end()) withoutB.push_back(record);
  }

  std::filesystem::copy_file(original, path);
  uint64_t steps = 0;
  {
    platform::ScopedFaults counting(platform::FaultPlan{});
    ASSERT_EQ(DeclaredFile(DeclaredFile::kTable, path + "\\!b").remove(), 0);
    steps = platform::faultCounts().steps;
  }
  ASSERT_GT(steps, 3u);
  ASSERT_EQ(fileRecords(path), withoutB);

  struct Cut {
    const char* name;
    bool loseUnflushed;
    uint32_t survivorSeed;
  };
  std::vector<Cut> cuts = {{"the process", false, 0}, {"the power, nothing unflushed kept", true, 0}};
  for (uint32_t seed = 1; seed <= 6; ++seed) cuts.push_back({"the power, some unflushed kept", true, seed});
  for (const Cut& cut : cuts) {
    uint64_t kept = 0, removed = 0;
    for (uint64_t k = 1; k <= steps; ++k) {
      SCOPED_TRACE(std::string(cut.name) + " (" + std::to_string(cut.survivorSeed) + "), step " + std::to_string(k));
      std::filesystem::copy_file(original, path, std::filesystem::copy_options::overwrite_existing);
      int status = testing_support::runInChild([&] {
        platform::ScopedFaults crash(platform::FaultPlan{
            .crashAfterStep = k, .loseUnflushed = cut.loseUnflushed, .survivorSeed = cut.survivorSeed});
        DeclaredFile(DeclaredFile::kTable, path + "\\!b").remove();
        return 0;
      });
      EXPECT_EQ(status, platform::kFaultCrashExitCode);
      {
        // The next writer completes or discards what the crash left.
        DataFile dataFile;
        ASSERT_EQ(testing_support::openForWrite(dataFile, path, 0x42), 0);
        destroyDataFile(dataFile);
      }
      const RecordList after = fileRecords(path);
      EXPECT_TRUE(after == all || after == withoutB) << after.size() << " records";
      kept += after == all ? 1 : 0;
      removed += after == withoutB ? 1 : 0;
    }
    // Crashes before the commit's turning point keep the table, crashes after it do not.
    EXPECT_GT(kept, 0u) << cut.name;
    EXPECT_GT(removed, 0u) << cut.name;
  }
}

}  // namespace
}  // namespace kestrand

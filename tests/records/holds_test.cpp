// Holds, table locks and watch between two tables of one process and between two
// processes on one file. The operations that must not wait without end run under an
// alarm, so that a wait that never ends fails the run instead of hanging it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "filelayer/declarations.h"
#include "filelayer/error_state.h"
#include "filelayer/operation_code.h"
#include "records/record_test_support.h"
#include "support/child_process.h"
#include "tables/table_state.h"

namespace kestrand {
namespace {

using testing_support::Child;
using testing_support::DeclaredFile;
using testing_support::PeopleTable;
using testing_support::Signal;
using Clock = std::chrono::steady_clock;

// Ends the process if the scope lasts longer than it may.
class ScopedAlarm {
 public:
  // alarm arms SIGALRM, whose default action ends the process, so a wait that never returns kills
  // the run. The destructor's alarm(0) cancels the pending alarm.
  explicit ScopedAlarm(unsigned seconds) { ::alarm(seconds); }
  ~ScopedAlarm() { ::alarm(0); }
  // Copies are deleted, so only one object cancels the one process-wide alarm.
  ScopedAlarm(const ScopedAlarm&) = delete;
  ScopedAlarm& operator=(const ScopedAlarm&) = delete;
};

// Uses the steady clock, so changes to the wall clock do not affect the measured wait.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The people table of an existing file, opened as another program (or block) would.
struct People {
  // Each record is 16 bytes: a 4-byte id followed by a 12-byte name. BYID keys field 1. BYNAME
  // keys field 2, allows duplicates and ignores case.
  explicit People(const std::string& path) : table(DeclaredFile::kTable, path + "\\!people") {
    table.declareRecord(PeopleTable::declaration(), 16);
    // byId is kept so that get can look up by id.
    byId = &table.addKey("BYID", 0, {1});
    table.addKey("BYNAME", kKeyDup | kKeyNoCase, {2});
  }

  ErrorCode open() { return table.open(); }
  // The id is copied in native byte order. The name is padded with spaces to 12 bytes, and any
  // excess is cut off.
  void set(int32_t id, const std::string& name) {
    std::memcpy(table.buffer.data(), &id, 4);
    std::memset(table.buffer.data() + 4, ' ', 12);
    std::memcpy(table.buffer.data() + 4, name.data(), std::min<std::size_t>(name.size(), 12));
  }
  std::string name() const {
    std::string text(reinterpret_cast<const char*>(table.buffer.data()) + 4, 12);
    // Trailing spaces are trimmed. An all-space name gives npos + 1, which is 0, so the result is
    // the empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  // GETfilekey by ID.
  ErrorCode get(int32_t id) {
    set(id, "");
    // The error state is cleared first, so errorCode reports this lookup alone.
    clearError();
    table.callWithKey(opGetFileKey, *byId);
    return errorCode();
  }
  ErrorCode holdAndGet(int32_t seconds, int32_t id) {
    // Negative seconds choose the untimed hold, and any other value a hold of that many seconds. A
    // refused hold returns at once without reading. A granted hold applies to the read that
    // follows.
    if (ErrorCode error = seconds < 0 ? table.run(opHoldFile) : table.run(opHoldFileSec, {seconds})) return error;
    return get(id);
  }
  ErrorCode rename(const std::string& name) {
    // Unlike set, nothing is cut off here, so the name must fit in 12 bytes.
    std::memcpy(table.buffer.data() + 4, std::string(12, ' ').data(), 12);
    std::memcpy(table.buffer.data() + 4, name.data(), name.size());
    return table.run(opPut);
  }
  // The table has a current record when its state holds a nonzero native record number.
  bool hasCurrent() const { return nativeRecordNumber(tableStateOf(*table.context())->currentRecord) != 0; }

  DeclaredFile table;
  KeyDeclaration* byId = nullptr;
};

class HoldsTest : public testing_support::TableTest {
 protected:
  // Ann (1) and Bob (2) in a closed file: a child forked after this shares nothing
  // open with the test.
  void SetUp() override {
    TableTest::SetUp();
    path_ = file("holds.kst");
    // people is a local, so the test starts with no table from SetUp open.
    PeopleTable people(path_);
    ASSERT_EQ(people.add(1, "ANN"), 0);
    ASSERT_EQ(people.add(2, "BOB"), 0);
  }

  std::string storedName(int32_t id) {
    // A separate reader shows what is stored, not what either table's buffer holds.
    People reader(path_);
    EXPECT_EQ(reader.open(), 0);
    EXPECT_EQ(reader.get(id), 0);
    return reader.name();
  }

  std::string path_;
};

// ---- Two tables of one process on one file ----

TEST_F(HoldsTest, AHoldOfAnotherTableOfTheProcessIsRefusedAtOnce) {
  People first(path_);
  People second(path_);
  ASSERT_EQ(first.open(), 0);
  ASSERT_EQ(second.open(), 0);
  ASSERT_EQ(first.holdAndGet(-1, 1), 0);

  // A refusal within one process must come at once. Both the untimed hold and the 2-second hold
  // return within a second.
  ScopedAlarm guard(10);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(second.holdAndGet(-1, 1), err::kRecordIsAlreadyHeld);
  EXPECT_EQ(second.holdAndGet(2, 1), err::kRecordIsAlreadyHeld);
  EXPECT_LT(secondsSince(start), 1.0);
  // The refused hold leaves the second table with no current record.
  EXPECT_FALSE(second.hasCurrent());

  // The refused hold was spent: a plain read follows, and neither its PUT, nor its
  // RELEASE, nor an UNLOCK frees the first table's hold.
  ASSERT_EQ(second.get(1), 0);
  // A record read without a hold cannot be PUT.
  EXPECT_EQ(second.rename("OTHER"), err::kAccessDenied);
  EXPECT_EQ(second.table.run(opRelease), 0);
  EXPECT_EQ(second.table.run(opUnlock), 0);
  // The first table's hold survived the second table's PUT, RELEASE and UNLOCK.
  EXPECT_EQ(second.holdAndGet(0, 1), err::kRecordIsAlreadyHeld);
  EXPECT_EQ(second.holdAndGet(0, 2), 0) << "another record is free";

  EXPECT_EQ(first.table.run(opRelease), 0);
  EXPECT_TRUE(first.hasCurrent()) << "RELEASE keeps the current record";
  EXPECT_EQ(second.holdAndGet(0, 1), 0);
  EXPECT_EQ(second.rename("SECOND"), 0);
  EXPECT_EQ(storedName(1), "SECOND");
}

TEST_F(HoldsTest, ATableLockOfAnotherTableOfTheProcessIsRefusedAtOnce) {
  People first(path_);
  People second(path_);
  ASSERT_EQ(first.open(), 0);
  ASSERT_EQ(second.open(), 0);
  ASSERT_EQ(first.table.run(opLockFile), 0);

  ScopedAlarm guard(10);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(second.table.run(opLockFile), err::kFileIsAlreadyLocked);
  EXPECT_EQ(second.table.run(opLockFileSec, {5}), err::kFileIsAlreadyLocked);
  EXPECT_LT(secondsSince(start), 1.0);
  // An UNLOCK with no lock of the table's own succeeds and does not touch the first table's lock.
  EXPECT_EQ(second.table.run(opUnlock), 0) << "UNLOCK without LOCK";
  EXPECT_EQ(second.table.run(opLockFile), err::kFileIsAlreadyLocked) << "the other table's lock stays";

  EXPECT_EQ(first.table.run(opUnlock), 0);
  EXPECT_EQ(second.table.run(opLockFile), 0);
  // Closing the table ends its lock (and its hold) for the other table.
  ASSERT_EQ(second.holdAndGet(-1, 2), 0);
  EXPECT_EQ(second.table.close(), 0);
  EXPECT_EQ(first.table.run(opLockFile), 0);
  EXPECT_EQ(first.holdAndGet(0, 2), 0);
}

TEST_F(HoldsTest, AReadThatFindsNothingSpendsTheHoldRequest) {
  People first(path_);
  People second(path_);
  ASSERT_EQ(first.open(), 0);
  ASSERT_EQ(second.open(), 0);
  // Record 99 does not exist, so the read fails with the hold already spent.
  ASSERT_EQ(second.holdAndGet(-1, 99), err::kRecordNotFound);
  ASSERT_EQ(second.get(1), 0);
  EXPECT_EQ(first.holdAndGet(0, 1), 0) << "the second table's read took no hold";
}

// ---- Two processes ----

// A child that takes a record or the table, tells the test, and gives it up when told.
// Its exit status says which step failed.
Child holderOf(const std::string& path, bool table, Signal& taken, Signal& letGo) {
  // The steps run in order: take, notify, wait, give up, notify, wait. Exit codes 1 to 5 name the
  // step that failed.
  return Child([&path, table, &taken, &letGo] {
    People people(path);
    if (people.open() != 0) return 1;
    if ((table ? people.table.run(opLockFile) : people.holdAndGet(-1, 1)) != 0) return 2;
    taken.notify();
    if (!letGo.wait()) return 3;
    if (people.table.run(table ? opUnlock : opRelease) != 0) return 4;
    taken.notify();
    return letGo.wait() ? 0 : 5;
  });
}

TEST_F(HoldsTest, ATimedHoldOnARecordAnotherProcessHoldsEndsAfterItsSeconds) {
  Signal taken;
  Signal letGo;
  Child holder = holderOf(path_, false, taken, letGo);
  // The test waits until the child holds record 1.
  ASSERT_TRUE(taken.wait());
  People people(path_);
  ASSERT_EQ(people.open(), 0);
  // Reading record 2 first gives the table a current record, so the hasCurrent check below shows
  // that the failed hold cleared it.
  ASSERT_EQ(people.get(2), 0);

  const Clock::time_point start = Clock::now();
  // This 2-second hold is expected to give up between 1.9 and 4 seconds.
  EXPECT_EQ(people.holdAndGet(2, 1), err::kRecordIsAlreadyHeld);
  const double waited = secondsSince(start);
  EXPECT_GE(waited, 1.9);
  EXPECT_LT(waited, 4.0);
  EXPECT_FALSE(people.hasCurrent());
  EXPECT_EQ(people.name(), "") << "the record buffer keeps what the lookup left";

  // The hold was spent: a plain read gets the record at once, a PUT is refused.
  ASSERT_EQ(people.get(1), 0);
  EXPECT_EQ(people.name(), "ANN");
  EXPECT_EQ(people.rename("MINE"), err::kAccessDenied);

  // The child releases and signals again. The test's next hold then succeeds, before the child is
  // let go to exit.
  letGo.notify();
  ASSERT_TRUE(taken.wait());
  ASSERT_EQ(people.holdAndGet(0, 1), 0) << "free once the other released it";
  letGo.notify();
  // The holder exits 0 only if every one of its steps succeeded.
  EXPECT_EQ(holder.wait(), 0);
}

TEST_F(HoldsTest, HoldGetReleaseFreesTheRecordForAnotherProcess) {
  Signal ready;
  Signal go;
  // The child tries a hold while the test holds record 1 and expects a refusal. After the test's
  // RELEASE it holds, renames and exits 0.
  Child other([&] {
    People people(path_);
    if (people.open() != 0) return 1;
    ready.notify();
    if (!go.wait()) return 2;
    if (people.holdAndGet(0, 1) != err::kRecordIsAlreadyHeld) return 3;
    ready.notify();
    if (!go.wait()) return 4;
    if (people.holdAndGet(0, 1) != 0) return 5;
    return people.rename("OTHER") == 0 ? 0 : 6;
  });
  ASSERT_TRUE(ready.wait());
  People people(path_);
  ASSERT_EQ(people.open(), 0);
  ASSERT_EQ(people.holdAndGet(-1, 1), 0);
  go.notify();
  ASSERT_TRUE(ready.wait());
  EXPECT_EQ(people.table.run(opRelease), 0);
  go.notify();
  EXPECT_EQ(other.wait(), 0);
  EXPECT_EQ(storedName(1), "OTHER");
}

TEST_F(HoldsTest, AnEndlessHoldUnderStreamDoesNotWaitForAHolderItKeepsOut) {
  Signal taken;
  Signal letGo;
  Child holder = holderOf(path_, false, taken, letGo);
  ASSERT_TRUE(taken.wait());
  People people(path_);
  ASSERT_EQ(people.open(), 0);
  ASSERT_EQ(people.table.run(opStream), 0);
  ASSERT_EQ(people.get(2), 0);  // the reader slot is kept from here on
  {
    ScopedAlarm guard(10);
    // The untimed hold returns a refusal instead of waiting, and the alarm would end the run if it
    // hung.
    EXPECT_EQ(people.holdAndGet(-1, 1), err::kRecordIsAlreadyHeld);
    EXPECT_EQ(people.table.run(opLockFile), 0) << "the table itself is free";
  }
  letGo.notify();
  ASSERT_TRUE(taken.wait());
  letGo.notify();
  EXPECT_EQ(holder.wait(), 0);
}

TEST_F(HoldsTest, LockFileSecOnATableAnotherProcessLockedAnswers32AfterASecond) {
  Signal taken;
  Signal letGo;
  Child holder = holderOf(path_, true, taken, letGo);
  ASSERT_TRUE(taken.wait());
  People people(path_);
  ASSERT_EQ(people.open(), 0);

  const Clock::time_point start = Clock::now();
  // Even with 0 seconds the lock waits about a second, between 0.9 and 3 seconds, before it is
  // refused.
  EXPECT_EQ(people.table.run(opLockFileSec, {0}), err::kFileIsAlreadyLocked);
  const double waited = secondsSince(start);
  EXPECT_GE(waited, 0.9);
  EXPECT_LT(waited, 3.0);
  // The other process's table lock does not stop this process from holding a record.
  EXPECT_EQ(people.holdAndGet(0, 1), 0) << "a table lock holds no record";

  letGo.notify();
  ASSERT_TRUE(taken.wait());
  EXPECT_EQ(people.table.run(opLockFileSec, {0}), 0);
  letGo.notify();
  EXPECT_EQ(holder.wait(), 0);
}

// Whether the other process changes the record between the watched read and the PUT.
class WatchTest : public HoldsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WatchTest, PutAfterAWatchedReadRefusesAChangeOfAnotherProcess) {
  // The parameter says whether the child renames record 1 between the test's watched read and its
  // PUT.
  const bool changed = GetParam();
  Signal ready;
  Signal go;
  Child other([&] {
    People people(path_);
    if (people.open() != 0) return 1;
    ready.notify();
    if (!go.wait()) return 2;
    if (people.get(1) != 0) return 3;
    if (changed && people.rename("OTHER") != 0) return 4;
    ready.notify();
    return 0;
  });
  ASSERT_TRUE(ready.wait());
  People people(path_);
  ASSERT_EQ(people.open(), 0);
  // WATCH comes before the read, so that read is the one a later PUT is checked against.
  ASSERT_EQ(people.table.run(opWatch), 0);
  ASSERT_EQ(people.get(1), 0);
  go.notify();
  ASSERT_TRUE(ready.wait());
  // The child has already exited, so any rename it made is on disk before the test's PUT.
  EXPECT_EQ(other.wait(), 0);

  EXPECT_EQ(people.rename("MINE"), changed ? err::kRecordChangedByAnotherStation : 0);
  EXPECT_EQ(storedName(1), changed ? "OTHER" : "MINE");
  if (changed) {
    // The PUT that was refused left the watch in place.
    EXPECT_EQ(people.rename("MINE"), err::kRecordChangedByAnotherStation) << "the watch stays until a write";
    ASSERT_EQ(people.get(1), 0);
    EXPECT_EQ(people.rename("MINE"), 0) << "a new read ends the watch";
    EXPECT_EQ(storedName(1), "MINE");
  }
}

// Names the two cases after the parameter: ChangedMeanwhile and Unchanged.
INSTANTIATE_TEST_SUITE_P(Holds, WatchTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ChangedMeanwhile" : "Unchanged"; });

TEST_F(HoldsTest, APutRefusedByAHoldKeepsTheWatch) {
  Signal taken;
  Signal letGo;
  Signal watched;
  Child other([&] {
    People people(path_);
    if (people.open() != 0) return 1;
    if (!watched.wait()) return 2;
    // The child changes record 1 and then holds it, so the test's PUT meets both the change and
    // the hold.
    if (people.get(1) != 0 || people.rename("OTHER") != 0) return 3;
    if (people.holdAndGet(-1, 1) != 0) return 4;
    taken.notify();
    if (!letGo.wait()) return 5;
    if (people.table.run(opRelease) != 0) return 6;
    taken.notify();
    return 0;
  });
  People people(path_);
  ASSERT_EQ(people.open(), 0);
  ASSERT_EQ(people.table.run(opWatch), 0);
  ASSERT_EQ(people.get(1), 0);
  watched.notify();
  ASSERT_TRUE(taken.wait());
  // While the hold stands, the PUT is refused for access and not for the change.
  EXPECT_EQ(people.rename("MINE"), err::kAccessDenied);
  letGo.notify();
  ASSERT_TRUE(taken.wait());
  EXPECT_EQ(other.wait(), 0);
  // After the release, the watch that was kept reports the child's earlier change, and the stored
  // name stays OTHER.
  EXPECT_EQ(people.rename("MINE"), err::kRecordChangedByAnotherStation);
  EXPECT_EQ(storedName(1), "OTHER");
}

}  // namespace
}  // namespace kestrand

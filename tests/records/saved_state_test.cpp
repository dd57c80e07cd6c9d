// GETSTATE, RESTORESTATE and FREESTATE: a block brought back to where it stood, with
// its sequence, its current record, its record buffer and its pending requests.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "filelayer/declarations.h"
#include "filelayer/error_state.h"
#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "records/record_test_support.h"
#include "records/state_flags.h"
#include "tables/table_state.h"

namespace kestrand {
namespace {

using testing_support::PeopleTable;

constexpr int32_t kEnd = -33;

// Each test gets a fresh PeopleTable holding five records. A saved state is a handle from GETSTATE
// that RESTORESTATE replays and FREESTATE releases, and each test frees every state it takes.
class SavedStateTest : public testing_support::TableTest {
 public:
  // By record: 30 10 20 40 60; by ID: 10 20 30 40 60; by name: 30 20 40 10 60.
  void SetUp() override {
    TableTest::SetUp();
    people_ = std::make_unique<PeopleTable>(file("people.kst"));
    for (auto [id, name] : std::vector<std::pair<int32_t, const char*>>{
             {30, "ann"}, {10, "bob"}, {20, "ann"}, {40, "ann"}, {60, "dan"}}) {
      ASSERT_EQ(people_->add(id, name), 0);
    }
  }
  void TearDown() override {
    // The table is destroyed before the base TearDown runs.
    people_.reset();
    TableTest::TearDown();
  }

  PeopleTable& people() { return *people_; }

  // The error is cleared before the call and read back after it, because callWithKey does not
  // return the error code.
  ErrorCode withKey(int32_t code, KeyDeclaration& key, std::intptr_t second = 0) {
    clearError();
    people().table.callWithKey(code, key, second);
    return errorCode();
  }
  ErrorCode get(int32_t id) {
    people().set(id, "");
    return people().getByKey(*people().byId);
  }
  // Stops at the first failing step and records its code negated: two good NEXTs and then one
  // answering 33 give {a, b, -33}.
  std::vector<int32_t> steps(int32_t code, int count) {
    std::vector<int32_t> ids;
    for (int i = 0; i < count; ++i) {
      const ErrorCode error = people().table.run(code);
      ids.push_back(error == 0 ? people().id() : -error);
      if (error != 0) break;
    }
    return ids;
  }
  // The state is an opaque handle; the tests treat 0 as no state.
  std::intptr_t getState() { return people().table.call(opGetState); }
  ErrorCode restore(std::intptr_t state) { return people().table.run(opRestoreState, {state}); }

  // Somewhere else entirely: another order, another record, another buffer.
  void wander() {
    // Changes the sequence, the current record and the buffer all at once. It goes to record order
    // from the start, skips -2, and runs a NEXT that reads a record and spends any pending hold or
    // watch request. It then leaves a buffer that no record holds.
    ASSERT_EQ(people().table.run(opSetFile), 0);
    ASSERT_EQ(people().table.run(opSkip, {-2}), 0);
    ASSERT_EQ(people().table.run(opNext), 0);
    people().set(99, "elsewhere");
  }

 private:
  std::unique_ptr<PeopleTable> people_;
};

// reach brings the block to the position to be saved; step is the operation repeated ids.size()
// times after the restore.
struct RoundTrip {
  const char* name;
  std::function<void(SavedStateTest&)> reach;
  int32_t step;
  std::vector<int32_t> ids;  // what the steps read after the restore
};

TEST_F(SavedStateTest, ARestoredBlockGoesOnAsItWouldHaveGoneOn) {
  using T = SavedStateTest;
  // Worked against the orders in SetUp. After SETkey on ID nothing has been read, so NEXT gives
  // 10, 20. After two PREVIOUS in ID order have read 60 and 40, the restored block reads 30, 20.
  // After NEXT has read 10 and a read by key has taken 40, the sequence still goes on from 10,
  // giving 20, 30.
  const std::vector<RoundTrip> trips = {
      {"after SETkey", [](T& t) { t.withKey(opSetKey, *t.people().byId); }, opNext, {10, 20}},
      {"after SETkeykey, whose value is taken from the restored buffer",
       [](T& t) { t.people().set(0, "bob"), t.withKey(opSetKeyKey, *t.people().byName); }, opNext, {10, 60}},
      {"after SETfileptr",
       [](T& t) {
         // Reads 20 by key so that the current record's number can serve as the pointer; PREVIOUS
         // in record order 30 10 20 40 60 then reads 20 and 10.
         t.get(20);
         t.people().table.run(opSetFilePtr, {std::intptr_t(nativeRecordNumber(t.people().current()))});
       },
       opPrevious, {20, 10}},
      {"after RESETkey",
       [](T& t) {
         t.get(20);
         // POSITIONkey leaves its text on the text stack; popping it and pushing it back leaves it
         // there as the argument that RESETkey takes.
         t.people().table.callWithKey(opPositionKey, *t.people().byId);
         pushText(popText());
         t.withKey(opResetKey, *t.people().byId);
       },
       opNext, {20, 30}},
      {"after SETfile", [](T& t) { t.people().table.run(opSetFile); }, opPrevious, {60, 40}},
      {"after SETfilekey, whose value is taken from the restored buffer",
       [](T& t) { t.people().set(25, ""), t.withKey(opSetFileKey, *t.people().byId); }, opNext, {30, 10}},
      {"after SETkeyptr",
       [](T& t) {
         // Name order is 30 20 40 10 60, so starting at record 40's entry NEXT reads 40 and then
         // 10.
         t.get(40);
         t.withKey(opSetKeyPtr, *t.people().byName, std::intptr_t(nativeRecordNumber(t.people().current())));
       },
       opNext, {40, 10}},
      {"after SETkeykeyptr",
       [](T& t) {
         // The buffer still holds 20 and ann, so the start is 20's entry among the ann duplicates:
         // NEXT reads 20, then 40.
         t.get(20);
         t.withKey(opSetKeyKeyPtr, *t.people().byName, std::intptr_t(nativeRecordNumber(t.people().current())));
       },
       opNext, {20, 40}},
      {"after RESETfile",
       [](T& t) {
         t.get(20);
         // POSITIONfile's text is handed to RESETfile the same way; PREVIOUS then reads 20 and 10
         // in record order.
         t.people().table.call(opPositionFile);
         pushText(popText());
         t.people().table.run(opResetFile);
       },
       opPrevious, {20, 10}},
      {"after NEXT", [](T& t) { t.withKey(opSetKey, *t.people().byName), t.steps(opNext, 2); }, opNext, {40, 10}},
      {"after PREVIOUS", [](T& t) { t.withKey(opSetKey, *t.people().byId), t.steps(opPrevious, 2); }, opPrevious,
       {30, 20}},
      {"after SKIP", [](T& t) { t.people().table.run(opSetFile), t.people().table.run(opSkip, {2}); }, opNext,
       {20, 40}},
      {"after SKIP in key order",
       [](T& t) { t.withKey(opSetKey, *t.people().byName), t.people().table.run(opSkip, {2}); }, opNext, {40, 10}},
      {"after NEXT, then a read by key",
       [](T& t) { t.withKey(opSetKey, *t.people().byId), t.steps(opNext, 1), t.get(40); }, opNext, {20, 30}},
      {"after NEXT, then SETfile",
       [](T& t) { t.withKey(opSetKey, *t.people().byId), t.steps(opNext, 1), t.people().table.run(opSetFile); },
       opNext, {30, 10}},
  };
  for (const RoundTrip& trip : trips) {
    SCOPED_TRACE(trip.name);
    trip.reach(*this);
    // The buffer is copied before GETSTATE so that the restore can be checked against it after
    // wander has overwritten it.
    const std::vector<uint8_t> buffer = people().table.buffer;
    const std::intptr_t state = getState();
    ASSERT_NE(state, 0);
    wander();
    EXPECT_EQ(restore(state), 0);
    EXPECT_EQ(people().table.buffer, buffer);
    EXPECT_EQ(steps(trip.step, int(trip.ids.size())), trip.ids);
    EXPECT_EQ(people().table.run(opFreeState, {state}), 0);
  }
}

// HOLD and WATCH are requested before the NEXT that reads 10, so record 10 is held and watched at
// GETSTATE. RELEASE and wander undo that, and the restore must hold and watch it again.
TEST_F(SavedStateTest, TheRecordHeldAndWatchedIsHeldAndWatchedAgain) {
  ASSERT_EQ(withKey(opSetKey, *people().byId), 0);
  ASSERT_EQ(people().table.run(opWatch), 0);
  ASSERT_EQ(people().table.run(opHoldFileSec, {1}), 0);
  ASSERT_EQ(steps(opNext, 1), (std::vector<int32_t>{10}));
  const std::intptr_t state = getState();
  ASSERT_EQ(people().table.run(opRelease), 0);
  wander();

  EXPECT_EQ(restore(state), 0);
  const TableState& table = *tableStateOf(*people().table.context());
  EXPECT_EQ(table.stateFlags & (kStateHeld | kStateWatched), kStateHeld | kStateWatched);
  EXPECT_EQ(people().id(), 10);
  EXPECT_EQ(people().table.run(opFreeState, {state}), 0);
}

// Both requests are still pending at GETSTATE because no step has run yet. wander then spends them
// and a new HOLD request asks for 7 seconds. The restore brings back both requests with the saved
// 1 second, and the following NEXT reads 10 and holds and watches it.
TEST_F(SavedStateTest, PendingRequestsArePendingAgain) {
  ASSERT_EQ(withKey(opSetKey, *people().byId), 0);
  ASSERT_EQ(people().table.run(opHoldFileSec, {1}), 0);
  ASSERT_EQ(people().table.run(opWatch), 0);
  const std::intptr_t state = getState();
  wander();  // its NEXT spends both requests
  ASSERT_EQ(people().table.run(opRelease), 0);
  people().table.run(opHoldFileSec, {7});

  EXPECT_EQ(restore(state), 0);
  const DriverContext& ctx = *people().table.context();
  EXPECT_EQ(ctx.optionFlags & (kFlagHoldRequested | kFlagWatchRequested), kFlagHoldRequested | kFlagWatchRequested);
  EXPECT_EQ(ctx.holdSeconds, 1);
  EXPECT_EQ(steps(opNext, 1), (std::vector<int32_t>{10}));
  const TableState& table = *tableStateOf(*people().table.context());
  EXPECT_EQ(table.stateFlags & (kStateHeld | kStateWatched), kStateHeld | kStateWatched);
  EXPECT_EQ(people().table.run(opFreeState, {state}), 0);
}

// The state stands on 20, which is then deleted. The restore answers kRecordNotFound but still
// puts the saved buffer back.
TEST_F(SavedStateTest, ARecordThatMovedAwayIsReported) {
  ASSERT_EQ(withKey(opSetKey, *people().byId), 0);
  ASSERT_EQ(steps(opNext, 2), (std::vector<int32_t>{10, 20}));
  const std::intptr_t state = getState();
  ASSERT_EQ(people().table.run(opDelete), 0);
  EXPECT_EQ(restore(state), err::kRecordNotFound);
  EXPECT_EQ(people().id(), 20) << "the buffer is put back all the same";
  EXPECT_EQ(people().table.run(opFreeState, {state}), 0);
}

// The step that re-synchronises before the first step after a restore finds nothing
// (here: the record the state was on is gone, and nothing lies before it): the
// sequence is put back at the saved position, so the step asked for still runs from
// there instead of being refused for want of a sequence.
TEST_F(SavedStateTest, AFailedResynchronisationLeavesTheSavedPosition) {
  ASSERT_EQ(withKey(opSetKey, *people().byId), 0);
  ASSERT_EQ(steps(opNext, 1), (std::vector<int32_t>{10}));
  ASSERT_EQ(get(30), 0);  // the current record, read by key: the sequence is left to the entry
  const std::intptr_t state = getState();
  ASSERT_EQ(get(10), 0);
  ASSERT_EQ(people().table.run(opDelete), 0);

  EXPECT_EQ(restore(state), 0);
  EXPECT_EQ(people().id(), 30);
  // With 10 gone the ID order is 20 30 40 60 and the saved position lies before 20, so SKIP 1
  // passes over 20 and NEXT reads 30.
  EXPECT_EQ(people().table.run(opSkip, {1}), 0);
  EXPECT_EQ(steps(opNext, 1), (std::vector<int32_t>{30})) << "SKIP moved from the saved position onto 20";
  EXPECT_EQ(people().table.run(opFreeState, {state}), 0);
}

// A state taken while the block was closed closes the reopened block again when restored.
TEST_F(SavedStateTest, AStateOfAClosedBlockClosesItAgain) {
  ASSERT_EQ(people().table.close(), 0);
  const std::intptr_t state = getState();
  ASSERT_EQ(people().table.open(), 0);
  EXPECT_EQ(restore(state), 0);
  EXPECT_EQ(people().table.context()->optionFlags & kFlagOpen, 0u);
  EXPECT_EQ(people().table.run(opFreeState, {state}), 0);
}

// The restore reopens the closed block and reads record 40 again, so the cleared buffer holds 40
// once more and POINTERfile agrees with the current record.
TEST_F(SavedStateTest, AnOpenStateReopensAClosedBlockAndRereadsItsRecord) {
  ASSERT_EQ(get(40), 0);
  const std::intptr_t state = getState();
  ASSERT_EQ(people().table.close(), 0);
  people().set(0, "");
  EXPECT_EQ(restore(state), 0);
  EXPECT_EQ(people().id(), 40);
  EXPECT_EQ(uint32_t(people().table.call(opPointerFile)), nativeRecordNumber(people().current()));
  EXPECT_EQ(people().table.run(opFreeState, {state}), 0);
}

// STREAM and the table lock that a state shows are taken again however they ended
// since; the replay only takes them, it ends neither.
TEST_F(SavedStateTest, StreamAndTheTableLockAreTakenAgain) {
  using T = SavedStateTest;
  struct Case {
    const char* what;
    OptionFlags saved;               // taken before GETSTATE
    std::function<void(T&)> change;  // after it
    OptionFlags restored;            // in effect after RESTORESTATE
  };
  const Case cases[] = {
      {"STREAM ended by FLUSH", kFlagStream, [](T& t) { t.people().table.run(opFlush); }, kFlagStream},
      {"the lock ended by UNLOCK", kFlagLocked, [](T& t) { t.people().table.run(opUnlock); }, kFlagLocked},
      {"the lock ended, STREAM still on", kFlagStream | kFlagLocked, [](T& t) { t.people().table.run(opUnlock); },
       kFlagStream | kFlagLocked},
      {"both ended by CLOSE", kFlagStream | kFlagLocked, [](T& t) { t.people().table.close(); },
       kFlagStream | kFlagLocked},
      {"both taken after GETSTATE", 0, [](T& t) { t.people().table.run(opStream), t.people().table.run(opLockFile); },
       kFlagStream | kFlagLocked},
  };
  // The cases run in turn on the one block. Each takes its saved flags, reads 20, saves a state,
  // applies its change and restores.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.saved & kFlagStream) {
      ASSERT_EQ(people().table.run(opStream), 0);
    }
    if (c.saved & kFlagLocked) {
      ASSERT_EQ(people().table.run(opLockFile), 0);
    }
    ASSERT_EQ(get(20), 0);
    const std::intptr_t state = getState();
    c.change(*this);

    EXPECT_EQ(restore(state), 0);
    EXPECT_EQ(people().table.context()->optionFlags & (kFlagStream | kFlagLocked), c.restored);
    EXPECT_EQ(people().id(), 20);
    // What each means to others: another table of the process cannot lock this one, and
    // an ADD waits in memory for the FLUSH.
    testing_support::DeclaredFile another(testing_support::DeclaredFile::kTable, people().path + "\\!people");
    another.declareRecord(PeopleTable::declaration(), 16);
    another.addKey("BYID", 0, {1});
    another.addKey("BYNAME", kKeyDup | kKeyNoCase, {2});
    ASSERT_EQ(another.open(), 0);
    EXPECT_EQ(another.run(opLockFile), (c.restored & kFlagLocked) ? err::kFileIsAlreadyLocked : 0);
    ASSERT_EQ(another.close(), 0);
    // Under STREAM the ADD stays in memory, so the file's bytes are unchanged exactly when STREAM
    // is in effect. Adding 70 plus the case index keeps each case's ID new for the unique key.
    const std::string bytes = testing_support::fileBytes(people().path);
    ASSERT_EQ(people().add(70 + int32_t(&c - cases), "new"), 0);
    EXPECT_EQ(testing_support::fileBytes(people().path) == bytes, (c.restored & kFlagStream) != 0);

    // FLUSH and UNLOCK end both before the next case, so that case's flags come only from its own
    // saved set and its restore.
    ASSERT_EQ(people().table.run(opFlush), 0);
    ASSERT_EQ(people().table.run(opUnlock), 0);
    EXPECT_EQ(people().table.run(opFreeState, {state}), 0);
  }
}

// A table lock the replay cannot take again is reported, not passed over as if the
// table were locked; the rest of the state is restored all the same.
TEST_F(SavedStateTest, ALockThatCannotBeTakenAgainIsReported) {
  // The state holds the lock and record 20. After UNLOCK another block takes the lock, so the
  // restore cannot take it back.
  ASSERT_EQ(people().table.run(opLockFile), 0);
  ASSERT_EQ(get(20), 0);
  const std::intptr_t twenty = people().table.call(opPointerFile);
  const std::intptr_t state = getState();
  ASSERT_EQ(people().table.run(opUnlock), 0);
  testing_support::DeclaredFile another(testing_support::DeclaredFile::kTable, people().path + "\\!people");
  another.declareRecord(PeopleTable::declaration(), 16);
  another.addKey("BYID", 0, {1});
  another.addKey("BYNAME", kKeyDup | kKeyNoCase, {2});
  ASSERT_EQ(another.open(), 0);
  ASSERT_EQ(another.run(opLockFile), 0);
  wander();

  // The error is returned and the lock flag stays clear, but record 20 is still read back.
  EXPECT_EQ(restore(state), err::kFileIsAlreadyLocked);
  EXPECT_EQ(people().table.context()->optionFlags & kFlagLocked, 0u);
  EXPECT_EQ(people().table.call(opPointerFile), twenty) << "the record of the state, read again";
  EXPECT_EQ(people().table.run(opFreeState, {state}), 0);
}

// A state of the closed block cannot close it during a transaction: that is reported,
// not passed over as if the block were closed.
TEST_F(SavedStateTest, ACloseRefusedDuringLogoutIsReported) {
  ASSERT_EQ(people().table.close(), 0);
  const std::intptr_t state = getState();
  ASSERT_EQ(people().table.open(), 0);
  // LOGOUT starts a transaction, and during it the restore cannot close the block. The restore is
  // refused and the block stays open; after ROLLBACK the same state closes it.
  ASSERT_EQ(people().table.run(opLogout), 0);

  EXPECT_EQ(restore(state), err::kLogoutAlreadyActive);
  EXPECT_NE(people().table.context()->optionFlags & kFlagOpen, 0u);
  ASSERT_EQ(people().table.run(opRollback), 0);
  EXPECT_EQ(restore(state), 0);
  EXPECT_EQ(people().table.context()->optionFlags & kFlagOpen, 0u);
  EXPECT_EQ(people().table.run(opFreeState, {state}), 0);
}

TEST_F(SavedStateTest, NoObjectOrAnotherBlocksIsRefused) {
  // A zero handle, a number GETSTATE never returned and a freed state are all refused with the
  // same error.
  EXPECT_EQ(restore(0), err::kInvalidNumberOfParameters);
  EXPECT_EQ(restore(12345), err::kInvalidNumberOfParameters) << "never given";
  const std::intptr_t state = getState();
  EXPECT_EQ(people().table.run(opFreeState, {state}), 0);
  EXPECT_EQ(restore(state), err::kInvalidNumberOfParameters) << "freed";

  // A block with a plain 16-byte record. Its state does not match this block's declaration, and it
  // is freed through its own block.
  testing_support::DeclaredFile other(testing_support::DeclaredFile::kTable, file("other.kst") + "\\!t");
  other.declarePlainRecord(16);
  ASSERT_EQ(other.create(), 0);
  ASSERT_EQ(other.open(), 0);
  const std::intptr_t othersState = other.call(opGetState);
  EXPECT_EQ(restore(othersState), err::kInvalidRecordDeclaration);
  EXPECT_EQ(other.run(opFreeState, {othersState}), 0);
}

}  // namespace
}  // namespace kestrand

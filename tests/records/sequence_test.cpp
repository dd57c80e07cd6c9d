// Reading a table in record order and in key order, forwards and backwards, from every
// kind of starting point; the position strings, and the counts and sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "filelayer/declarations.h"
#include "filelayer/error_state.h"
#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "records/record_test_support.h"
#include "store/commit.h"
#include "store/data_file.h"
#include "store/data_file_access.h"
#include "store/record_tree.h"
#include "support/child_process.h"
#include "tables/table_state.h"

namespace kestrand {
namespace {

using testing_support::Child;
using testing_support::DeclaredFile;
using testing_support::PeopleTable;
using testing_support::Signal;

constexpr int32_t kEnd = -33;  // a step that answered 33

// Each test builds its own PeopleTable; numbers_ keeps the native record number each ID got, for
// the operations that take a pointer.
class SequenceTest : public testing_support::TableTest {
 public:
  // IDs 30, 10, 20, 50, 40, 60 added in this order; 50 deleted. By record: 30 10 20 40
  // 60; by ID: 10 20 30 40 60; by name (duplicates by record): ann 30, ann 20, ann 40,
  // bob 10, dan 60.
  void fill(PeopleTable& people) {
    for (auto [id, name] : std::vector<std::pair<int32_t, const char*>>{
             {30, "ann"}, {10, "bob"}, {20, "Ann"}, {50, "cid"}, {40, "ANN"}, {60, "dan"}}) {
      ASSERT_EQ(people.add(id, name), 0);
      numbers_[id] = nativeRecordNumber(people.current());
    }
    ASSERT_EQ(people.table.run(opDelete), 0);  // the current record: 60
    // 60 is added again and the number it gets now replaces the old one in numbers_.
    ASSERT_EQ(people.add(60, "dan"), 0);
    numbers_[60] = nativeRecordNumber(people.current());
    // 50 is read by ID and deleted last, so numbers_ still holds the number of a deleted record
    // for the scenarios that point at one.
    people.set(50, "");
    ASSERT_EQ(people.getByKey(*people.byId), 0);
    ASSERT_EQ(people.table.run(opDelete), 0);
  }

  ErrorCode withKey(PeopleTable& people, int32_t code, KeyDeclaration& key, std::intptr_t second = 0) {
    clearError();
    people.table.callWithKey(code, key, second);
    return errorCode();
  }

  // The IDs that `count` steps read, kEnd for a step that found nothing.
  std::vector<int32_t> steps(PeopleTable& people, int32_t code, int count) {
    std::vector<int32_t> ids;
    for (int i = 0; i < count; ++i) {
      const ErrorCode error = people.table.run(code);
      ids.push_back(error == 0 ? people.id() : -error);
      if (error != 0) break;
    }
    return ids;
  }

  // at throws for an ID that was never added.
  uint32_t number(int32_t id) { return numbers_.at(id); }

 private:
  std::map<int32_t, uint32_t> numbers_;
};

// Another block on the people table; its ID key.
KeyDeclaration& declarePeople(DeclaredFile& table) {
  table.declareRecord(PeopleTable::declaration(), 16);
  KeyDeclaration& byId = table.addKey("BYID", 0, {1});
  table.addKey("BYNAME", kKeyDup | kKeyNoCase, {2});
  return byId;
}
// Blanks the whole name field, as PeopleTable::set does for an empty name.
void setPerson(DeclaredFile& table, int32_t id) {
  std::memcpy(table.buffer.data(), &id, 4);
  std::memset(table.buffer.data() + 4, ' ', 12);
}

struct Scenario {
  const char* name;
  std::function<void(PeopleTable&, SequenceTest&)> start;
  int32_t step;
  std::vector<int32_t> ids;
};

TEST_F(SequenceTest, EveryStartingPointReadsOnInItsOrder) {
  using P = PeopleTable;
  using T = SequenceTest;
  // Worked against fill. SETkeykey with aNN matches the ann duplicates without regard to case, and
  // NEXT starts at the lowest number, 30. SETkeykey 35 on the unique ID key matches nothing, so
  // NEXT reads 40 and PREVIOUS reads 30. SETkeyptr -1 acts as SETkey, so PREVIOUS reads 60.
  const std::vector<Scenario> scenarios = {
      {"SETfile forward", [](P& p, T&) { p.table.run(opSetFile); }, opNext, {30, 10, 20, 40, 60, kEnd}},
      {"SETfile backward", [](P& p, T&) { p.table.run(opSetFile); }, opPrevious, {60, 40, 20, 10, 30, kEnd}},
      {"SETkey forward", [](P& p, T& t) { t.withKey(p, opSetKey, *p.byId); }, opNext, {10, 20, 30, 40, 60, kEnd}},
      {"SETkey backward", [](P& p, T& t) { t.withKey(p, opSetKey, *p.byName); }, opPrevious,
       {60, 10, 40, 20, 30, kEnd}},
      {"SETkeykey duplicates forward: lowest number first",
       [](P& p, T& t) { p.set(0, "aNN"), t.withKey(p, opSetKeyKey, *p.byName); }, opNext, {30, 20, 40, 10, 60, kEnd}},
      {"SETkeykey duplicates backward: highest number first",
       [](P& p, T& t) { p.set(0, "ann"), t.withKey(p, opSetKeyKey, *p.byName); }, opPrevious, {40, 20, 30, kEnd}},
      {"SETkeykey unique, no match, forward", [](P& p, T& t) { p.set(35, ""), t.withKey(p, opSetKeyKey, *p.byId); },
       opNext, {40, 60, kEnd}},
      {"SETkeykey unique, no match, backward",
       [](P& p, T& t) { p.set(35, ""), t.withKey(p, opSetKeyKey, *p.byId); }, opPrevious, {30, 20, 10, kEnd}},
      {"SETkeykey unique, a match, backward", [](P& p, T& t) { p.set(20, ""), t.withKey(p, opSetKeyKey, *p.byId); },
       opPrevious, {20, 10, kEnd}},
      {"SETfileptr beyond the last record", [](P& p, T&) { p.table.run(opSetFilePtr, {100000}); }, opNext,
       {60, kEnd}},
      {"SETfileptr beyond the last record, backward", [](P& p, T&) { p.table.run(opSetFilePtr, {100000}); },
       opPrevious, {60, 40}},
      {"SETfileptr of a record", [](P& p, T& t) { p.table.run(opSetFilePtr, {t.number(20)}); }, opNext, {20, 40}},
      {"SETfileptr of a deleted record", [](P& p, T& t) { p.table.run(opSetFilePtr, {t.number(50)}); }, opPrevious,
       {20, 10}},
      {"SETfileptr 0 is SETfile", [](P& p, T&) { p.table.run(opSetFilePtr, {0}); }, opNext, {30}},
      {"SETkeyptr of a record", [](P& p, T& t) { t.withKey(p, opSetKeyPtr, *p.byId, t.number(20)); }, opNext,
       {20, 30, 40}},
      {"SETkeyptr of a deleted record: the key's last entry",
       [](P& p, T& t) { t.withKey(p, opSetKeyPtr, *p.byId, t.number(50)); }, opNext, {60, kEnd}},
      {"SETkeyptr of a deleted record backward: the key's last entry",
       [](P& p, T& t) { t.withKey(p, opSetKeyPtr, *p.byName, t.number(50)); }, opPrevious, {60, 10}},
      {"SETkeyptr -1 is SETkey", [](P& p, T& t) { t.withKey(p, opSetKeyPtr, *p.byId, -1); }, opPrevious, {60}},
      {"SETkeykeyptr", [](P& p, T& t) { p.set(0, "ann"), t.withKey(p, opSetKeyKeyPtr, *p.byName, t.number(20)); },
       opNext, {20, 40, 10}},
      {"SETfilekey: key order to start, record order after",
       [](P& p, T& t) { p.set(35, ""), t.withKey(p, opSetFileKey, *p.byId); }, opNext, {40, 60, kEnd}},
      {"SETfilekey backward", [](P& p, T& t) { p.set(35, ""), t.withKey(p, opSetFileKey, *p.byId); }, opPrevious,
       {30, kEnd}},
  };
  // One table serves every scenario. Each start sets a fresh position, so nothing is reset between
  // scenarios.
  PeopleTable people(file("people.kst"));
  fill(people);
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    // The start discards its own results, so the error is cleared before it and checked once after
    // it.
    clearError();
    scenario.start(people, *this);
    ASSERT_EQ(errorCode(), 0);
    EXPECT_EQ(steps(people, scenario.step, int(scenario.ids.size())), scenario.ids);
  }
}

TEST_F(SequenceTest, AnEmptyTableIsAtItsEndAtOnce) {
  PeopleTable people(file("people.kst"));
  // On an empty table EOF and BOF both answer 1 at once, and NEXT keeps failing.
  ASSERT_EQ(withKey(people, opSetKey, *people.byId), 0);
  EXPECT_EQ(people.table.call(opEof), 1);
  EXPECT_EQ(people.table.call(opBof), 1);
  EXPECT_EQ(people.table.run(opNext), err::kRecordNotAvailable);
  EXPECT_EQ(people.table.run(opNext), err::kRecordNotAvailable) << "until a new SET";
}

TEST_F(SequenceTest, EofAndBofAnswerWhetherAStepWouldFindARecord) {
  PeopleTable people(file("people.kst"));
  ASSERT_EQ(people.add(1, "a"), 0);
  ASSERT_EQ(people.add(2, "b"), 0);
  ASSERT_EQ(people.table.run(opSetFile), 0);
  // After 1 and 2 have been read, EOF answers 1 and BOF answers 0 without setting an error or
  // moving the position: PREVIOUS still reads 1.
  EXPECT_EQ(people.table.call(opEof), 0);
  ASSERT_EQ(steps(people, opNext, 2), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(people.table.call(opEof), 1);
  EXPECT_EQ(people.table.call(opBof), 0);
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(steps(people, opPrevious, 1), (std::vector<int32_t>{1})) << "the tests did not move";
}

TEST_F(SequenceTest, SkipMovesWithoutReadingAndStopsAtTheEnd) {
  PeopleTable people(file("people.kst"));
  for (int32_t id : {1, 2, 3}) ASSERT_EQ(people.add(id, "x"), 0);
  ASSERT_EQ(people.table.run(opSetFile), 0);
  people.set(77, "mine");
  // SKIP answers 0 even when it goes past all three records, and it leaves the buffer as the
  // program set it, so 77 and mine remain.
  EXPECT_EQ(people.table.run(opSkip, {5}), 0);
  EXPECT_EQ(people.id(), 77);
  EXPECT_EQ(people.name(), "mine");
  EXPECT_EQ(people.table.run(opNext), err::kRecordNotAvailable);

  ASSERT_EQ(people.table.run(opSetFile), 0);
  ASSERT_EQ(people.table.run(opSkip, {5}), 0);
  // After a SKIP beyond the end, PREVIOUS reads 2, the record before the last one, 3. SKIP -1 then
  // steps back, so NEXT reads 2 again.
  EXPECT_EQ(steps(people, opPrevious, 1), (std::vector<int32_t>{2}));
  ASSERT_EQ(people.table.run(opSkip, {-1}), 0);
  EXPECT_EQ(steps(people, opNext, 1), (std::vector<int32_t>{2})) << "back one, then the next";
}

// The position lies between stored records: ADD, PUT and DELETE leave it where it is,
// and the next step meets the records where they lie now. A step that finds nothing
// leaves the record buffer as the program had it.
TEST_F(SequenceTest, RecordsChangedAroundThePositionAreMetWhereTheyNowLie) {
  PeopleTable people(file("people.kst"));
  fill(people);
  ASSERT_EQ(withKey(people, opSetKey, *people.byId), 0);
  ASSERT_EQ(steps(people, opNext, 2), (std::vector<int32_t>{10, 20}));
  ASSERT_EQ(people.table.run(opDelete), 0);
  EXPECT_EQ(steps(people, opNext, 1), (std::vector<int32_t>{30})) << "after the deleted record";
  ASSERT_EQ(people.add(35, "eve"), 0);
  EXPECT_EQ(steps(people, opNext, 2), (std::vector<int32_t>{35, 40})) << "the added record in its place";
  // The current record is 40. PUT rewrites it as ID 5, which moves it before 10 in ID order, while
  // the position stays where 40 was.
  people.set(5, "ANN");
  ASSERT_EQ(people.table.run(opPut), 0);
  EXPECT_EQ(steps(people, opNext, 1), (std::vector<int32_t>{60})) << "on from where 40 was";
  EXPECT_EQ(steps(people, opPrevious, 1), (std::vector<int32_t>{35})) << "40 now lies before 10";

  ASSERT_EQ(steps(people, opNext, 1), (std::vector<int32_t>{60}));
  people.set(77, "mine");
  EXPECT_EQ(people.table.run(opNext), err::kRecordNotAvailable);
  EXPECT_EQ(people.id(), 77);
  EXPECT_EQ(people.name(), "mine");
}

// Steps take the next record from the leaf they stand in; another block of this process
// deleting the record just read or one ahead, and adding enough right after the
// position to split the leaf, must still be met exactly: each NEXT gives the smallest
// ID above the one before.
TEST_F(SequenceTest, AScanMeetsEveryChangeAnotherBlockMakesAhead) {
  PeopleTable people(file("people.kst"));
  std::set<int32_t> live;
  // Both blocks under STREAM: a step of a block that is not would commit the other's
  // changes, once per step.
  ASSERT_EQ(people.table.run(opStream), 0);
  // 300 records with IDs 0 to 2990 in steps of 10, all written under STREAM.
  for (int32_t id = 0; id < 3000; id += 10) {
    ASSERT_EQ(people.add(id, "p"), 0);
    live.insert(id);
  }
  DeclaredFile other(DeclaredFile::kTable, people.path + "\\!people");
  KeyDeclaration& otherById = declarePeople(other);
  ASSERT_EQ(other.open(), 0);
  ASSERT_EQ(other.run(opStream), 0);
  ASSERT_EQ(withKey(people, opSetKey, *people.byId), 0);
  // previous starts at -1, so upper_bound first expects the lowest ID, 0.
  int32_t previous = -1;
  for (int step = 0;; ++step) {
    const ErrorCode error = people.table.run(opNext);
    const auto expected = live.upper_bound(previous);
    if (expected == live.end()) {
      EXPECT_EQ(error, err::kRecordNotAvailable);
      break;
    }
    ASSERT_EQ(error, 0) << "after " << previous;
    ASSERT_EQ(people.id(), *expected) << "after " << previous;
    previous = people.id();
    // The record just read, or one ahead, goes.
    for (int32_t gone : {step % 4 == 1 ? previous : -1, step % 3 == 0 ? previous + 10 : -1}) {
      if (live.count(gone) == 0) continue;
      // The other block reads the record by ID first, because DELETE acts on its current record.
      setPerson(other, gone);
      clearError();
      other.callWithKey(opGetFileKey, otherById);
      ASSERT_EQ(errorCode(), 0);
      ASSERT_EQ(other.run(opDelete), 0);
      live.erase(gone);
    }
    // Every fifth step below 150 adds each ID from previous + 1 to previous + 9 that is not yet
    // live.
    if (step % 5 == 0 && step < 150) {  // a run of records right after the position
      for (int32_t id = previous + 1; id < previous + 10; ++id) {
        if (live.count(id) != 0) continue;
        setPerson(other, id);
        ASSERT_EQ(other.run(opAdd), 0);
        live.insert(id);
      }
    }
  }
}

TEST_F(SequenceTest, AKeyEntryWhoseRecordIsGoneIsPassedOver) {
  PeopleTable people(file("people.kst"));
  fill(people);
  // The block is closed so that the data file can be opened and written to directly.
  ASSERT_EQ(people.table.close(), 0);
  {
    // Another program left the key entries of record 20 behind.
    DataFile dataFile;
    ASSERT_EQ(openDataFile(dataFile, people.path, 0x42, ""), 0);
    beginWrite(dataFile);
    const RecordNumber gone = recordNumberFrom(number(20));
    for (const auto& [key, data] : testing_support::fileRecords(people.path)) {
      // A data record has a 9-byte key: the type byte 0xF3 at offset 4, then the record number.
      // Only the record of 20 matches.
      if (key.size() != 9 || uint8_t(key[4]) != 0xF3 || key.substr(5) != std::string(gone.begin(), gone.end()))
        continue;
      // A probe built from the key alone finds the stored record to erase.
      RecordPtr probe = makeStoreRecord(key.data(), 9, nullptr, 0);
      eraseRecord(dataFile, findExact(dataFile, *probe));
    }
    ASSERT_EQ(commit(dataFile).number, 0u);
    endAccess(dataFile);
  }
  ASSERT_EQ(people.table.open(), 0);
  ASSERT_EQ(withKey(people, opSetKey, *people.byId), 0);
  // ID order passes over 20's remaining entry and reads 10, 30, 40. Name order backwards reads 60,
  // 10, 40, 30 and then ends, passing 20's ann entry.
  EXPECT_EQ(steps(people, opNext, 3), (std::vector<int32_t>{10, 30, 40}));
  ASSERT_EQ(withKey(people, opSetKey, *people.byName), 0);
  EXPECT_EQ(steps(people, opPrevious, 5), (std::vector<int32_t>{60, 10, 40, 30, kEnd}));
}

TEST_F(SequenceTest, AStepOntoARecordHeldElsewhereDoesNotMove) {
  PeopleTable people(file("people.kst"));
  fill(people);
  DeclaredFile holder(DeclaredFile::kTable, file("people.kst") + "\\!people");
  KeyDeclaration& holderById = declarePeople(holder);
  ASSERT_EQ(holder.open(), 0);
  // The holder requests HOLD and then reads 20 by ID, so another block holds record 20.
  ASSERT_EQ(holder.run(opHoldFile), 0);
  setPerson(holder, 20);
  clearError();
  holder.callWithKey(opGetFileKey, holderById);
  ASSERT_EQ(errorCode(), 0);

  ASSERT_EQ(withKey(people, opSetKey, *people.byId), 0);
  ASSERT_EQ(steps(people, opNext, 1), (std::vector<int32_t>{10}));
  ASSERT_EQ(people.table.run(opHoldFile), 0);
  // NEXT onto the held 20 fails and leaves 10 in the buffer. The failed step uses up the hold
  // request, so the NEXT after it reads 20.
  EXPECT_EQ(people.table.run(opNext), err::kRecordIsAlreadyHeld);
  EXPECT_EQ(people.id(), 10);
  EXPECT_EQ(people.table.run(opNext), 0) << "the same record again, without the hold request";
  EXPECT_EQ(people.id(), 20);
}

TEST_F(SequenceTest, AKeyPositionTakenAfterPutLeadsBackToTheRecord) {
  PeopleTable people(file("people.kst"));
  fill(people);
  people.set(20, "");
  ASSERT_EQ(people.getByKey(*people.byId), 0);
  // 20's record is rewritten as 25 ann and keeps its place among the ann duplicates by record
  // number: 30, then this record, then 40.
  people.set(25, "ann");
  ASSERT_EQ(people.table.run(opPut), 0);
  people.set(99, "zed");  // not written: the position is that of the written image
  // The position is taken from the written image, not from the 99 zed buffer; it is 16 bytes long,
  // the 12-byte name plus four more bytes.
  people.table.callWithKey(opPositionKey, *people.byName);
  const std::string position = popText();
  ASSERT_EQ(errorCode(), 0);
  EXPECT_EQ(position.size(), 4u + 12u);

  ASSERT_EQ(withKey(people, opSetKey, *people.byId), 0);
  pushText(position);
  ASSERT_EQ(withKey(people, opResetKey, *people.byName), 0);
  // From that position NEXT reads 25, 40, 10 and PREVIOUS reads 25, 30, so the position falls on
  // the rewritten record.
  EXPECT_EQ(steps(people, opNext, 3), (std::vector<int32_t>{25, 40, 10}));
  pushText(position);
  ASSERT_EQ(withKey(people, opResetKey, *people.byName), 0);
  EXPECT_EQ(steps(people, opPrevious, 2), (std::vector<int32_t>{25, 30}));

  // The file position is taken where the last PREVIOUS left off, on 30, so RESETfile then reads 30
  // and 10 in record order.
  people.table.call(opPositionFile);
  pushText(popText());
  ASSERT_EQ(people.table.run(opResetFile), 0);
  EXPECT_EQ(steps(people, opNext, 2), (std::vector<int32_t>{30, 10}));
  // Both pointers answer the record just read, 10.
  EXPECT_EQ(uint32_t(people.table.call(opPointerFile)), number(10));
  EXPECT_EQ(uint32_t(people.table.callWithKey(opPointerKey, *people.byName)), number(10));
}

// A position handed back shorter (a fixed-length text loses its trailing blanks) or
// longer than it was.
TEST_F(SequenceTest, APositionIsPaddedWithBlanksAndCutToItsLength) {
  PeopleTable people(file("people.kst"));
  ASSERT_EQ(people.add(10, "a"), 0);
  ASSERT_EQ(people.add(0x20, "space"), 0);  // an ID whose value ends in a blank
  ASSERT_EQ(people.add(40, "c"), 0);
  people.set(0x20, "");
  ASSERT_EQ(people.getByKey(*people.byId), 0);
  people.table.callWithKey(opPositionKey, *people.byId);
  const std::string position = popText();
  ASSERT_EQ(position.back(), ' ');
  const std::string cut = position.substr(0, position.size() - 1);

  // Both the cut position and the one with four extra bytes lead back to 0x20, for RESETkey and
  // REGETkey alike.
  for (const std::string& given : {cut, position + "XYZW"}) {
    pushText(given);
    ASSERT_EQ(withKey(people, opResetKey, *people.byId), 0);
    EXPECT_EQ(steps(people, opNext, 1), (std::vector<int32_t>{0x20}));
    people.set(0, "");
    pushText(given);
    EXPECT_EQ(withKey(people, opRegetKey, *people.byId), 0);
    EXPECT_EQ(people.id(), 0x20);
  }
  // A file position given as a key position: blanks as the value, below every ID.
  people.table.call(opPositionFile);
  pushText(popText());
  ASSERT_EQ(withKey(people, opResetKey, *people.byId), 0);
  EXPECT_EQ(steps(people, opNext, 1), (std::vector<int32_t>{10}));
}

TEST_F(SequenceTest, RecordsCountsAndBytes) {
  PeopleTable people(file("people.kst"));
  fill(people);
  // After fill five records are live, counted the same by file and by the NAME key.
  EXPECT_EQ(people.table.call(opRecordsFile), 5);
  EXPECT_EQ(people.table.callWithKey(opRecordsKey, *people.byName), 5);
  EXPECT_EQ(people.table.call(opCountRecords, {4}), 1);
  EXPECT_EQ(people.table.call(opCountRecords, {5}), 0);
  people.set(10, "");
  ASSERT_EQ(people.getByKey(*people.byId), 0);
  EXPECT_EQ(people.table.call(opBytes), 16) << "a current record: the record length";
  ASSERT_EQ(people.table.run(opSetFile), 0);  // no current record any more
  ASSERT_EQ(people.table.close(), 0);
  ASSERT_EQ(people.table.open(), 0);
  // With no current record after reopening, BYTES answers the size of the file.
  const std::intptr_t size = people.table.call(opBytes);
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(size, std::intptr_t(std::filesystem::file_size(file("people.kst"))));
}

TEST_F(SequenceTest, RecordsAnotherProcessAddsBetweenTwoStepsAreSeen) {
  Signal go;
  Signal done;
  const std::string path = file("people.kst");
  // The child waits for go, which is only signalled after this process has created the file and
  // read 10.
  Child other([&] {
    if (!go.wait()) return 1;
    DeclaredFile table(DeclaredFile::kTable, path + "\\!people");
    declarePeople(table);
    if (table.open() != 0) return 2;
    setPerson(table, 15);
    if (table.run(opAdd) != 0) return 3;
    done.notify();
    return 0;
  });
  PeopleTable people(path);
  ASSERT_EQ(people.add(10, "a"), 0);
  ASSERT_EQ(people.add(20, "b"), 0);
  ASSERT_EQ(withKey(people, opSetKey, *people.byId), 0);
  ASSERT_EQ(steps(people, opNext, 1), (std::vector<int32_t>{10}));
  go.notify();
  ASSERT_TRUE(done.wait());
  // The 15 added by the other process lies after the position, so it is read before 20.
  EXPECT_EQ(steps(people, opNext, 3), (std::vector<int32_t>{15, 20, kEnd}));
  EXPECT_EQ(other.wait(), 0);
}

}  // namespace
}  // namespace kestrand

// Adding, changing, deleting and fetching records through the driver, and the keys
// that follow them.
#include <gtest/gtest.h>

#include <cstring>

#include "filelayer/declarations.h"
#include "filelayer/file_control_block.h"
#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "records/record_test_support.h"
#include "tables/table_state.h"

namespace kestrand {
namespace {

using testing_support::dataRecords;
using testing_support::fileBytes;
using testing_support::fileRecords;
using testing_support::keyEntries;
using testing_support::PeopleTable;

// The number of the first data record that dataRecords lists; the list must hold at least one data
// record, since begin() is dereferenced unchecked.
uint32_t firstRecordNumber(const testing_support::RecordList& records) { return dataRecords(records).begin()->first; }

using RecordOperationsTest = testing_support::TableTest;

TEST_F(RecordOperationsTest, AddedRecordsReadBackByPointerAndByKey) {
  PeopleTable people(file("people.kst"));
  ASSERT_EQ(people.add(7, "Ann"), 0);
  // Each ADD leaves the new record current, so current() right after it is that record's number;
  // Bob's is checked to be higher because numbers are handed out in increasing order.
  const RecordNumber ann = people.current();
  ASSERT_EQ(people.add(3, "Bob"), 0);
  const RecordNumber bob = people.current();
  EXPECT_GT(nativeRecordNumber(bob), nativeRecordNumber(ann));

  // Blanking the buffer first shows that the values read back come from the file, not from what
  // the buffer held.
  people.set(0, "");
  ASSERT_EQ(people.getByPointer(ann), 0);
  EXPECT_EQ(people.id(), 7);
  EXPECT_EQ(people.name(), "Ann");
  EXPECT_EQ(people.current(), ann);

  people.set(3, "");
  ASSERT_EQ(people.getByKey(*people.byId), 0);
  EXPECT_EQ(people.name(), "Bob");
  // "BOB" finds "Bob" because the name key ignores case.
  people.set(0, "BOB");  // the name key ignores case
  ASSERT_EQ(people.getByKey(*people.byName), 0);
  EXPECT_EQ(people.id(), 3);

  people.set(99, "");
  EXPECT_EQ(people.getByKey(*people.byId), err::kRecordNotFound);
  // A failed key lookup leaves no current record, shown by the empty number.
  EXPECT_EQ(people.current(), RecordNumber{});
  // A number no ADD has issued and the empty number are both reported as not found, not as an
  // error of another kind.
  EXPECT_EQ(people.getByPointer(RecordNumber{0, 0, 0x7F, 0}), err::kRecordNotFound);
  EXPECT_EQ(people.getByPointer(RecordNumber{}), err::kRecordNotFound);
}

TEST_F(RecordOperationsTest, AFailedAddUsesUpItsNumberAndLeavesEveryKey) {
  PeopleTable people(file("people.kst"));
  ASSERT_EQ(people.add(1, "Ann"), 0);
  const uint32_t first = nativeRecordNumber(people.current());
  // Id 1 is taken, so this ADD is refused, but it still consumes a record number: Ann is first,
  // the refused ADD takes first + 1 and Bob gets first + 2.
  EXPECT_EQ(people.add(1, "Zed"), err::kCreatesDuplicateKey);
  ASSERT_EQ(people.add(2, "Bob"), 0);
  EXPECT_EQ(nativeRecordNumber(people.current()), first + 2);
  ASSERT_EQ(people.table.close(), 0);

  const auto records = fileRecords(people.path);
  EXPECT_EQ(dataRecords(records).size(), 2u);
  // Key 0 is the unique id key here, so its entries carry no record number in the key (false); key
  // 1 is the name key with duplicates (true).
  EXPECT_EQ(keyEntries(records, 0, false).size(), 2u);
  const auto names = keyEntries(records, 1, true);
  ASSERT_EQ(names.size(), 2u);  // no entry for "Zed", none left over from the failed ADD
  // Name entries hold the case-folded value, "ann" rather than "Ann".
  EXPECT_EQ(names[0].second.substr(0, 3), "ann");
  EXPECT_EQ(names[1].second.substr(0, 3), "bob");
}

// The name key comes first here, so a PUT that changes both values has changed the
// name's entry when the id's turns out to be taken: it must be put back.
TEST_F(RecordOperationsTest, APutThatDuplicatesPutsBackTheKeysBeforeTheFailingOne) {
  // The second argument puts the name key first, so key 0 below is the names and key 1 the ids.
  PeopleTable people(file("people.kst"), true);
  ASSERT_EQ(people.add(1, "Ann"), 0);
  ASSERT_EQ(people.add(2, "Bob"), 0);
  people.set(1, "Zed");
  // The buffer still addresses Bob's record, so this PUT tries to give Bob id 1, which is Ann's.
  EXPECT_EQ(people.table.run(opPut), err::kCreatesDuplicateKey);
  ASSERT_EQ(people.table.close(), 0);
  const auto records = fileRecords(people.path);
  const auto names = keyEntries(records, 0, true);
  ASSERT_EQ(names.size(), 2u);
  // Bob's name entry still says "bob": the entry moved to "zed" is put back once the id key
  // refuses.
  EXPECT_EQ(names[1].second.substr(0, 3), "bob");
  EXPECT_EQ(keyEntries(records, 1, false).size(), 2u);
  // The last data record, Bob's, keeps its old name, so the refused PUT wrote no data either.
  EXPECT_EQ(dataRecords(records).rbegin()->second.substr(4, 3), "Bob");
}

TEST_F(RecordOperationsTest, PutChangesTheRecordAndMovesItsEntries) {
  PeopleTable people(file("people.kst"));
  ASSERT_EQ(people.add(1, "Ann"), 0);
  ASSERT_EQ(people.add(2, "Bob"), 0);
  const RecordNumber bob = people.current();
  people.set(5, "Abe");
  ASSERT_EQ(people.table.run(opPut), 0);
  EXPECT_EQ(people.current(), bob);  // PUT keeps the current record
  ASSERT_EQ(people.table.close(), 0);

  const auto records = fileRecords(people.path);
  const auto ids = keyEntries(records, 0, false);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[1].first, nativeRecordNumber(bob));
  // Id 5 is stored most significant byte first, as 80 00 00 05.
  EXPECT_EQ(ids[1].second, std::string("\x80\0\0\x05", 4));
  const auto names = keyEntries(records, 1, true);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].first, nativeRecordNumber(bob));  // "abe" now sorts first
  EXPECT_EQ(dataRecords(records).at(nativeRecordNumber(bob)).substr(4, 3), "Abe");
}

TEST_F(RecordOperationsTest, APutOfTheStoredImageWritesNothing) {
  PeopleTable people(file("people.kst"));
  ASSERT_EQ(people.add(1, "Ann"), 0);
  const std::string before = fileBytes(people.path);
  ASSERT_EQ(people.table.run(opPut), 0);
  // The whole file is compared byte for byte, so an unchanged image must not rewrite the record,
  // its entries or the counters.
  EXPECT_TRUE(fileBytes(people.path) == before);
}

TEST_F(RecordOperationsTest, WritesWithoutACurrentRecordAreRefused) {
  PeopleTable people(file("people.kst"));
  // Right after opening there is no current record for PUT or DELETE to act on.
  EXPECT_EQ(people.table.run(opPut), err::kRecordNotAvailable);
  EXPECT_EQ(people.table.run(opDelete), err::kRecordNotAvailable);
}

TEST_F(RecordOperationsTest, DeleteTakesTheRecordAndItsEntriesAndASecondDeleteGives33) {
  PeopleTable people(file("people.kst"));
  ASSERT_EQ(people.add(1, "Ann"), 0);
  ASSERT_EQ(people.add(2, "Bob"), 0);
  const RecordNumber bob = people.current();
  ASSERT_EQ(people.table.run(opDelete), 0);
  EXPECT_EQ(people.current(), RecordNumber{});
  // DELETE clears the current record, so a second DELETE has nothing to act on.
  EXPECT_EQ(people.table.run(opDelete), err::kRecordNotAvailable);
  EXPECT_EQ(people.getByPointer(bob), err::kRecordNotFound);
  people.set(2, "");
  EXPECT_EQ(people.getByKey(*people.byId), err::kRecordNotFound);
  ASSERT_EQ(people.add(2, "Bob"), 0);  // the value is free again
  ASSERT_EQ(people.table.close(), 0);

  const auto records = fileRecords(people.path);
  // Ann plus the Bob added again, with one id entry and one name entry each.
  EXPECT_EQ(dataRecords(records).size(), 2u);
  EXPECT_EQ(keyEntries(records, 0, false).size(), 2u);
  EXPECT_EQ(keyEntries(records, 1, true).size(), 2u);
}

TEST_F(RecordOperationsTest, ADupKeyGivesTheLowestNumberAndRegetKeyChecksTheNumber) {
  PeopleTable people(file("people.kst"));
  std::vector<RecordNumber> numbers;
  for (int32_t id = 1; id <= 3; ++id) {
    ASSERT_EQ(people.add(id, "Same"), 0);
    numbers.push_back(people.current());
  }
  people.set(0, "same");
  // All three records share the name, and the lookup yields the lowest record number, id 1.
  ASSERT_EQ(people.getByKey(*people.byName), 0);
  EXPECT_EQ(people.id(), 1);

  // A position of the second record in the name key: its number, then its value.
  std::string position(numbers[1].begin(), numbers[1].end());
  // Twelve bytes of folded, blank-padded name, the size of the name field, follow the four bytes
  // of the record number.
  position += "same        ";  // the default tables weigh each character as itself
  auto reget = [&] {
    clearError();
    pushText(position);
    // The position is pushed as text before the call, which reads it from there.
    people.table.callWithKey(opRegetKey, *people.byName);
    return errorCode();
  };
  ASSERT_EQ(reget(), 0);
  EXPECT_EQ(people.id(), 2);

  people.set(2, "Other");
  ASSERT_EQ(people.table.run(opPut), 0);
  // Record 2's entry now holds "other"; the position names record 2 with "same", so it matches no
  // entry even though records 1 and 3 still hold that value.
  EXPECT_EQ(reget(), err::kRecordNotFound);  // the value is still the others', not this record's
}

TEST_F(RecordOperationsTest, DuplicateLeavesTheCurrentRecordsOwnEntriesOut) {
  PeopleTable people(file("people.kst"));
  ASSERT_EQ(people.add(1, "Ann"), 0);
  ASSERT_EQ(people.add(2, "Bob"), 0);
  // DUPLICATE returns 1 when the buffer's values would duplicate another record's value of a
  // unique key; the current record's own entries are excluded.
  ASSERT_EQ(people.table.call(opDuplicate), 0);  // Bob is current: his own id does not count
  people.set(1, "Bob");
  // The buffer now carries id 1, which collides with Ann's.
  ASSERT_EQ(people.table.call(opDuplicate), 1);  // Ann's id
  // The name key allows duplicates, so a matching name is never reported.
  EXPECT_EQ(people.table.callWithKey(opDuplicateKey, *people.byName), 0);  // duplicates allowed
  EXPECT_EQ(people.table.callWithKey(opDuplicateKey, *people.byId), 1);
}

TEST_F(RecordOperationsTest, RegetFileReadsTheRecordOfAPosition) {
  PeopleTable people(file("people.kst"));
  ASSERT_EQ(people.add(4, "Ann"), 0);
  const RecordNumber ann = people.current();
  ASSERT_EQ(people.add(5, "Bob"), 0);
  clearError();
  // Only the leading record number of the position is used; the bytes after it do not affect the
  // result.
  pushText(std::string(ann.begin(), ann.end()) + "rest of the position");
  people.table.call(opRegetFile);
  ASSERT_EQ(errorCode(), 0);
  EXPECT_EQ(people.id(), 4);
}

TEST_F(RecordOperationsTest, AnOptKeyHoldsNoEntryForABlankValueUntilOneIsSet) {
  const std::string path = file("opt.kst");
  testing_support::DeclaredFile table(testing_support::DeclaredFile::kTable, path + "\\!people");
  table.declareRecord(PeopleTable::declaration(), 16);
  KeyDeclaration& byName = table.addKey("BYNAME", kKeyOpt, {2});
  ASSERT_EQ(table.create(), 0);
  ASSERT_EQ(table.open(), 0);
  // The whole 12-byte name field is blanks, which an OPT key treats as having no value.
  std::memset(table.buffer.data() + 4, ' ', 12);
  ASSERT_EQ(table.run(opAdd), 0);
  clearError();
  table.callWithKey(opGetFileKey, byName);
  EXPECT_EQ(errorCode(), err::kRecordNotFound);  // a blank value is no value
  ASSERT_EQ(table.close(), 0);
  EXPECT_TRUE(keyEntries(fileRecords(path), 0, false).empty());

  ASSERT_EQ(table.open(), 0);
  // Closing dropped the current record, so the record is fetched by pointer before the PUT.
  ASSERT_EQ(table.run(opGetFilePtr, {std::intptr_t(firstRecordNumber(fileRecords(path)))}), 0);
  std::memcpy(table.buffer.data() + 4, "Named", 5);
  ASSERT_EQ(table.run(opPut), 0);
  ASSERT_EQ(table.close(), 0);
  EXPECT_EQ(keyEntries(fileRecords(path), 0, false).size(), 1u);
}

TEST_F(RecordOperationsTest, AppendLeavesTheKeysToBeBuiltFromTheLowestAppendedNumber) {
  PeopleTable people(file("people.kst"));
  ASSERT_EQ(people.add(1, "Ann"), 0);
  people.set(2, "Bob");
  // APPEND writes the data record without adding key entries.
  ASSERT_EQ(people.table.run(opAppend), 0);
  const uint32_t lowest = nativeRecordNumber(people.current());
  people.set(3, "Cy");
  ASSERT_EQ(people.table.run(opAppend), 0);
  ASSERT_EQ(people.table.close(), 0);

  const auto records = fileRecords(people.path);
  EXPECT_EQ(dataRecords(records).size(), 3u);
  EXPECT_EQ(keyEntries(records, 0, false).size(), 1u);  // Ann's only
  EXPECT_EQ(keyEntries(records, 1, true).size(), 1u);
  for (const auto& [key, data] : records) {
    // Only counters records, 6-byte keys of type 0xF6, whose subject is a key rather than the data
    // records.
    if (key.size() != 6 || uint8_t(key[4]) != 0xF6 || uint8_t(key[5]) == 0xF3) continue;
    uint32_t count, missingFrom;
    std::memcpy(&count, data.data(), 4);
    std::memcpy(&missingFrom, data.data() + 4, 4);
    EXPECT_EQ(count, 1u);
    // The first word counts Ann's entry alone; the second holds the lowest appended number, the
    // point from which the key entries must be rebuilt.
    EXPECT_EQ(missingFrom, lowest);
  }
}

TEST_F(RecordOperationsTest, AnOemTableStoresItsStringsInTheOemSetAndReadsThemBack) {
  const std::string path = file("oem.kst");
  testing_support::DeclaredFile table(testing_support::DeclaredFile::kTable, path + "\\!people");
  table.declareRecord(PeopleTable::declaration(), 16);
  // With the OEM attribute, string fields are converted between Windows-1252 and code page 437 on
  // the way to and from the file.
  table.block.attributes |= kAttrOem;
  ASSERT_EQ(table.create(), 0);
  ASSERT_EQ(table.open(), 0);
  const int32_t id = 0x4F;  // a number that looks like a letter is not converted
  std::memcpy(table.buffer.data(), &id, 4);
  const std::string name = "\xDC" "ber " "\xE9" "t" "\xE9" "    ";  // Windows-1252
  std::memcpy(table.buffer.data() + 4, name.data(), 12);
  const std::vector<uint8_t> written = table.buffer;
  ASSERT_EQ(table.run(opAdd), 0);
  ASSERT_EQ(table.close(), 0);

  const auto records = fileRecords(path);
  const std::string stored = dataRecords(records).begin()->second;
  // The LONG field's bytes pass unconverted although 0x4F is the code of a letter.
  EXPECT_EQ(stored.substr(0, 4), std::string("\x4F\0\0\0", 4));
  // Ü becomes 0x9A and é becomes 0x82; the blanks and ASCII letters keep their codes.
  EXPECT_EQ(stored.substr(4), "\x9A" "ber " "\x82" "t" "\x82" "    ");  // code page 437

  ASSERT_EQ(table.open(), 0);
  std::fill(table.buffer.begin(), table.buffer.end(), 0);
  ASSERT_EQ(table.run(opGetFilePtr, {std::intptr_t(firstRecordNumber(records))}), 0);
  // Reading converts back, so the buffer matches the image written byte for byte.
  EXPECT_TRUE(table.buffer == written);
}

}  // namespace
}  // namespace kestrand

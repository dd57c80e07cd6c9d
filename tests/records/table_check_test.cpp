// The check of a file's tables: a sound file checks clean, and damage written straight
// into a file through the store is reported naming the table and the key or memo.
#include "records/table_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "filelayer/operation_code.h"
#include "platform/fault_seam.h"
#include "records/record_test_support.h"
#include "records/shop_file.h"
#include "store/byte_coding.h"
#include "store/data_file_access.h"
#include "store/store_checker.h"

namespace kestrand {
namespace {

using testing_support::DeclaredFile;
using testing_support::fileRecords;
using testing_support::keyText;
using testing_support::makeShopFile;
using testing_support::PeopleTable;
using testing_support::RecordList;
using testing_support::recordNumberText;
using testing_support::tableNumberOf;

using TableCheckTest = testing_support::TableTest;

// Every problem of the check, one per line.
std::string allProblems(const TablesCheck& check) {
  // File-level problems come first, then each table's problems in table order, so a test can
  // search one text for any message.
  std::string text;
  for (const std::string& problem : check.problems) text += problem + "\n";
  for (const TableCheck& table : check.tables) {
    for (const std::string& problem : table.problems) text += problem + "\n";
  }
  return text;
}

// Returns nullptr for an unknown name. The tests dereference the result directly, counting on the
// table being there.
const TableCheck* tableOf(const TablesCheck& check, const std::string& name) {
  for (const TableCheck& table : check.tables) {
    if (table.name == name) return &table;
  }
  return nullptr;
}

// Reads four bytes at `at` as a big-endian number. In the keys below, byte 4 is the type and the
// record number starts at byte 5.
uint32_t numberIn(const std::string& bytes, std::size_t at) {
  return loadBe32(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

// The stored records of one kind of one table: key, data.
RecordList ofKind(const RecordList& all, const TableNumber& table, uint8_t type) {
  RecordList out;
  const std::string prefix = keyText(table, type);
  for (const auto& record : all) {
    // Keeps each record whose key starts with the table number and type, in the order `all` lists
    // them, so .at(n), .front() and .back() pick by that order.
    if (record.first.compare(0, prefix.size(), prefix) == 0) out.push_back(record);
  }
  return out;
}

// Changes the file through the store, as a writer that knows nothing of tables.
void changeFile(const std::string& path, const std::function<void(DataFile&)>& change) {
  DataFile file;
  ASSERT_EQ(testing_support::openForWrite(file, path, 0x42), 0);
  change(file);
  destroyDataFile(file);
}

void replaceText(DataFile& file, const std::string& key, const std::string& data) {
  // An absent key fails the test and inserts nothing, so a replacement never turns into a plain
  // insert.
  ASSERT_TRUE(testing_support::eraseText(file, key));
  testing_support::insertText(file, key, data);
}

TEST_F(TableCheckTest, ASoundFileOfSeveralTablesChecksClean) {
  const std::string path = file("shop.kst");
  makeShopFile(path);
  // The store's own check must pass first, so any problem found later belongs to the table check
  // alone.
  ASSERT_TRUE(checkDataFile(path, "").sound());

  const TablesCheck check = checkTables(path, "");
  EXPECT_TRUE(check.sound()) << allProblems(check);
  ASSERT_EQ(check.tables.size(), 3u);
  EXPECT_EQ(tableOf(check, "PEOPLE")->records, 40u);
  EXPECT_EQ(tableOf(check, "NOTES")->records, 12u);
  EXPECT_EQ(tableOf(check, "ORDERS")->records, 30u);
  // The INDEX was never built: said so, and not as damage.
  const TableCheck& notes = *tableOf(check, "NOTES");
  // NOTES is the only table with an INDEX key. Its unbuilt state is a note rather than a problem,
  // so sound() still holds.
  ASSERT_EQ(notes.notes.size(), 1u);
  EXPECT_EQ(notes.notes[0].find("NOTES: key LOOKUP: INDEX not built"), 0u) << notes.notes[0];
}

// One damage case. make writes the damage into a copy of the model file and returns the text that
// must appear among the problems; what labels the trace.
struct Damage {
  const char* what;
  const char* table;  // the table that is damaged, or "" for the file
  // Damages the file; the problem text the check must report.
  std::function<std::string(const std::string& path, const RecordList& all)> make;
  // Empty means no text is forbidden. A case sets it to rule out a misreading of its damage.
  const char* unsaid = "";  // what must not be said of it
};

std::vector<Damage> damages() {
  return {
      {"a missing key entry", "PEOPLE",
       [](const std::string& path, const RecordList& all) {
         // Type 0 holds BYID's entries. The fifth one is erased, and its data, a record number at
         // offset 0, names the record left without an entry.
         const auto entry = ofKind(all, tableNumberOf(all, "PEOPLE"), 0).at(4);
         changeFile(path, [&](DataFile& file) { EXPECT_TRUE(testing_support::eraseText(file, entry.first)); });
         return "PEOPLE: key BYID: no entry for record " + std::to_string(numberIn(entry.second, 0));
       }},
      {"an extra entry", "PEOPLE",
       [](const std::string& path, const RecordList& all) {
         std::string key = ofKind(all, tableNumberOf(all, "PEOPLE"), 0).back().first;
         // Raising the last byte of the last entry's key gives a BYID value no record has, and the
         // entry points at record 0xFFFFF0, which is 16777200.
         ++key.back();  // a value no record has
         changeFile(path, [&](DataFile& file) { testing_support::insertText(file, key, recordNumberText(0xFFFFF0)); });
         return std::string("PEOPLE: key BYID: an entry for record 16777200, which does not exist");
       }},
      {"an entry out of date after its record changed behind the key's back", "PEOPLE",
       [](const std::string& path, const RecordList& all) {
         // Type 0xF3 holds the data records. The eighth has bytes 4 to 10, the start of NAME,
         // overwritten, so BYNAME's entry no longer matches, while BYID, built on the untouched
         // ID, still does.
         auto record = ofKind(all, tableNumberOf(all, "PEOPLE"), 0xF3).at(7);
         record.second.replace(4, 7, "Changed");
         changeFile(path, [&](DataFile& file) { replaceText(file, record.first, record.second); });
         return "PEOPLE: key BYNAME: the entry of record " + std::to_string(numberIn(record.first, 5)) +
                " does not match the record's value (out of date)";
       }},
      {"a duplicate value in a unique key", "PEOPLE",
       [](const std::string& path, const RecordList& all) {
         const TableNumber people = tableNumberOf(all, "PEOPLE");
         const auto record = ofKind(all, people, 0xF3).at(2);
         changeFile(path, [&](DataFile& file) {
           // A copy of the third data record, stored as record 16777200, repeats that record's ID,
           // which the unique key BYID must flag.
           testing_support::insertText(file, keyText(people, 0xF3, recordNumberText(0xFFFFF0)), record.second);
         });
         return "PEOPLE: key BYID: record 16777200 has the value of the entry of record " +
                std::to_string(numberIn(record.first, 5));
       }},
      {"a data record of another length than the table's", "PEOPLE",
       [](const std::string& path, const RecordList& all) {
         auto record = ofKind(all, tableNumberOf(all, "PEOPLE"), 0xF3).at(3);
         // Dropping the last byte leaves 15 of the 16 bytes. The record still exists, so its
         // entries must not be reported as pointing at nothing.
         record.second.pop_back();
         changeFile(path, [&](DataFile& file) { replaceText(file, record.first, record.second); });
         return "PEOPLE: record " + std::to_string(numberIn(record.first, 5)) + " holds 15 bytes, the table's records 16";
       },
       "which does not exist"},  // its entries point at a record that is there
      {"a definition no declaration could make", "PEOPLE",
       [](const std::string& path, const RecordList& all) {
         auto block = ofKind(all, tableNumberOf(all, "PEOPLE"), 0xFA).at(0);
         // Type 0xFA holds the definition. Setting both bytes to 0xFF gives a record length no
         // declaration makes.
         block.second[2] = block.second[3] = '\xFF';  // the record length
         changeFile(path, [&](DataFile& file) { replaceText(file, block.first, block.second); });
         return std::string("PEOPLE: its definition cannot be read");
       }},
      {"a data count one off", "NOTES",
       [](const std::string& path, const RecordList& all) {
         auto counters = ofKind(all, tableNumberOf(all, "NOTES"), 0xF6);
         auto data = std::find_if(counters.begin(), counters.end(),
                                  [](const auto& c) { return uint8_t(c.first[5]) == 0xF3; });
         // Raising the counter's first byte turns NOTES' 12 records into 13, as the expected text
         // states.
         ++data->second[0];
         changeFile(path, [&](DataFile& file) { replaceText(file, data->first, data->second); });
         return std::string("NOTES: its data counter says 13 records, it holds 12");
       }},
      {"a key count one off", "PEOPLE",
       [](const std::string& path, const RecordList& all) {
         auto counters = ofKind(all, tableNumberOf(all, "PEOPLE"), 0xF6);
         // Index 1 is BYNAME, and lowering its count gives 39 against its 40 entries.
         auto byName = std::find_if(counters.begin(), counters.end(), [](const auto& c) { return c.first[5] == 1; });
         --byName->second[0];
         changeFile(path, [&](DataFile& file) { replaceText(file, byName->first, byName->second); });
         return std::string("PEOPLE: key BYNAME: its counter says 39 entries, it holds 40");
       }},
      {"a memo segment missing in the middle", "NOTES",
       [](const std::string& path, const RecordList& all) {
         const auto segments = ofKind(all, tableNumberOf(all, "NOTES"), 0xFC);
         // Picks memo 0 (TEXT), segment 1, by bytes 9 to 11 after the record number. Erasing it
         // leaves a gap between segments 0 and 2 of that memo.
         auto middle = std::find_if(segments.begin(), segments.end(), [](const auto& s) {
           return s.first[9] == 0 && s.first[10] == 0 && s.first[11] == 1;
         });
         changeFile(path, [&](DataFile& file) { EXPECT_TRUE(testing_support::eraseText(file, middle->first)); });
         return "NOTES: memo TEXT of record " + std::to_string(numberIn(middle->first, 5)) + ": segment 1 missing";
       }},
      {"memo segments of a record that is gone", "NOTES",
       [](const std::string& path, const RecordList& all) {
         const TableNumber notes = tableNumberOf(all, "NOTES");
         changeFile(path, [&](DataFile& file) {
           // Adds a segment key for memo 0, segment 0, of record 16777200, which no data record
           // has.
           testing_support::insertText(file, keyText(notes, 0xFC, recordNumberText(0xFFFFF0) + std::string(3, '\0')),
                                       "left behind");
         });
         return std::string("NOTES: memo segments of record 16777200, which does not exist");
       }},
      {"a BLOB whose size says more than its segments hold", "NOTES",
       [](const std::string& path, const RecordList& all) {
         const auto segments = ofKind(all, tableNumberOf(all, "NOTES"), 0xFC);
         // Takes the first listed segment of memo 1, PICTURE. Raising its first byte moves the
         // size it records from 300 to 301, while the segments still hold 300 bytes.
         auto first = *std::find_if(segments.begin(), segments.end(), [](const auto& s) { return s.first[9] == 1; });
         ++first.second[0];
         changeFile(path, [&](DataFile& file) { replaceText(file, first.first, first.second); });
         return "NOTES: BLOB PICTURE of record " + std::to_string(numberIn(first.first, 5)) +
                ": its segments hold 300 bytes, its size says 301";
       }},
      {"an orphan entry of a removed table number", "",
       [](const std::string& path, const RecordList& all) {
         const TableNumber orders = tableNumberOf(all, "ORDERS");
         const auto entry = ofKind(all, orders, 0).front();
         // The driver removes ORDERS, name record included. Re-inserting one of its old BYID
         // entries leaves a record under a table number that no name record maps to. That is a
         // file-level problem, hence the empty table name.
         DeclaredFile table(DeclaredFile::kTable, path + "\\!orders");
         table.declareNoRecord();
         table.declareNoKeysOrMemos();
         EXPECT_EQ(table.remove(), 0);
         changeFile(path, [&](DataFile& file) { testing_support::insertText(file, entry.first, entry.second); });
         return "records of table number " + std::to_string(nativeTableNumber(orders)) +
                ", which no table name names: 1 key entry";
       }},
  };
}

TEST_F(TableCheckTest, DamageWrittenStraightIntoTheFileIsReportedWhereItIs) {
  makeShopFile(file("model.kst"));
  // The model is built once and copied to a fresh path for each case, so every damage starts from
  // the same sound file and no case sees another's changes.
  const std::string model = testing_support::fileBytes(file("model.kst"));
  const std::vector<Damage> cases = damages();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Damage& damage = cases[i];
    SCOPED_TRACE(damage.what);
    const std::string path = file("shop" + std::to_string(i) + ".kst");
    testing_support::writeBytes(path, model);
    // The records are read before the damage, so the keys and data that make picks from are those
    // of the sound file.
    const std::string expected = damage.make(path, fileRecords(path));
    ASSERT_TRUE(checkDataFile(path, "").sound());  // the structure is whole: only the tables say what is wrong

    const TablesCheck check = checkTables(path, "");
    const std::string problems = allProblems(check);
    EXPECT_NE(problems.find(expected), std::string::npos) << "expected: " << expected << "\nfound:\n" << problems;
    // Only cases that set an unsaid text check that it is absent.
    if (*damage.unsaid != '\0') {
      EXPECT_EQ(problems.find(damage.unsaid), std::string::npos) << problems;
    }
    // Nothing is said of the tables left alone.
    for (const TableCheck& table : check.tables) {
      if (table.name != damage.table) {
        EXPECT_TRUE(table.sound()) << problems;
      }
    }
    // Damage to one table must not surface as a file-level problem. The orphan case, which names
    // no table, is exempt.
    if (*damage.table != '\0') {
      EXPECT_TRUE(check.problems.empty()) << problems;
    }
  }
}

// APPEND leaves its records out of the keys and marks them incomplete from the first:
// a key that must be built again, and no record past the mark said to lack its entry.
TEST_F(TableCheckTest, KeysThatAppendLeftIncompleteAreReportedOnceEach) {
  PeopleTable people(file("people.kst"));
  ASSERT_EQ(people.add(1, "Ann"), 0);
  people.set(2, "Bob");
  // Record 1 went through the keys. The first APPEND sets where each key becomes incomplete, and
  // the second must neither move that point nor add a problem of its own.
  ASSERT_EQ(people.table.run(opAppend), 0);
  const uint32_t appended = nativeRecordNumber(people.current());
  people.set(3, "Cy");
  ASSERT_EQ(people.table.run(opAppend), 0);
  ASSERT_EQ(people.table.close(), 0);

  const TablesCheck check = checkTables(people.path, "");
  const TableCheck& table = check.tables.at(0);
  EXPECT_EQ(allProblems(check), "PEOPLE: key BYID: incomplete from record " + std::to_string(appended) +
                                    " on (BUILD completes it)\nPEOPLE: key BYNAME: incomplete from record " +
                                    std::to_string(appended) + " on (BUILD completes it)\n");
  // All three records are counted, the appended ones included.
  EXPECT_EQ(table.records, 3u);
}

TEST_F(TableCheckTest, TheFileIsOpenedWithItsPasswordOrNotAtAll) {
  const std::string path = file("vault.kst");
  // Before the file exists, the open fails and that error is reported.
  EXPECT_EQ(checkTables(path, "").openError, err::kFileNotFound);
  testing_support::makeTables(path, {{"GOLD", 200}, {"SILVER", 20}}, "opensesame");
  const TablesCheck opened = checkTables(path, "opensesame");
  EXPECT_TRUE(opened.sound()) << allProblems(opened);
  EXPECT_EQ(opened.tables.size(), 2u);
  // No password or a wrong one is reported as an invalid data file, and no table is checked.
  for (const std::string password : {"", "wrong"}) {
    const TablesCheck check = checkTables(path, password);
    EXPECT_EQ(check.openError, err::kInvalidDataFile);
    EXPECT_FALSE(check.sound());
    EXPECT_TRUE(check.tables.empty());
  }
}

// A table damaged throughout is not listed record by record without end.
TEST_F(TableCheckTest, AfterAHundredProblemsOfATableTheRestAreCounted) {
  PeopleTable people(file("people.kst"));
  for (int32_t id = 1; id <= 150; ++id) ASSERT_EQ(people.add(id, "N"), 0);
  ASSERT_EQ(people.table.close(), 0);
  const RecordList all = fileRecords(people.path);
  // Erasing every BYID entry gives 150 missing entries plus the counter mismatch, 151 problems in
  // all.
  changeFile(people.path, [&](DataFile& dataFile) {
    for (const auto& entry : ofKind(all, tableNumberOf(all, "PEOPLE"), 0)) testing_support::eraseText(dataFile, entry.first);
  });
  const TableCheck table = checkTables(people.path, "").tables.at(0);
  // 100 problems are listed, followed by one summary line: 151 minus 100 leaves 51.
  ASSERT_EQ(table.problems.size(), 101u);
  EXPECT_EQ(table.problems[99].find("PEOPLE: key BYID: no entry for record "), 0u);
  EXPECT_EQ(table.problems[100], "PEOPLE: and 51 more problems");  // 150 records and the counter
}

// A disk that fails under the check: whichever read fails, the check ends with that
// said (a failed open, or the corruption report that stopped it), and never with a
// verdict of sound it did not reach. The error state is left as it was.
TEST_F(TableCheckTest, AReadThatFailsStopsTheCheckWithAProblem) {
  const std::string path = file("shop.kst");
  makeShopFile(path);
  bool completed = false;
  // Each pass fails the n-th read, with n counting up from 1. The loop stops once a pass uses
  // fewer than n reads, which means no read failed and the check ran to the end. The bound of 2000
  // stops a loop that never completes.
  for (uint64_t n = 1; !completed; ++n) {
    SCOPED_TRACE("read " + std::to_string(n));
    ASSERT_LT(n, 2000u);
    // A known error is posted first, so the test can see that the check leaves the error state as
    // it found it.
    postError(err::kRecordNotFound);
    TablesCheck check;
    {
      platform::ScopedFaults failing({.failRead = n});
      check = checkTables(path, "");
      completed = platform::faultCounts().reads < n;
    }
    EXPECT_EQ(errorCode(), err::kRecordNotFound);
    if (completed) {
      EXPECT_TRUE(check.sound()) << allProblems(check);
    } else if (check.openError == 0) {
      EXPECT_NE(allProblems(check).find("the check stopped at corruption report"), std::string::npos)
          << allProblems(check);
    }
  }
}

// The check is a reader: a commit of another process waits for it, and it changes
// nothing, also in a file that another table of this process holds open.
TEST_F(TableCheckTest, TheCheckWritesNothing) {
  const std::string path = file("shop.kst");
  makeShopFile(path);
  const std::string before = testing_support::fileBytes(path);
  // This process holds PEOPLE open during the check, so the check must read alongside an open
  // table.
  DeclaredFile open(DeclaredFile::kTable, path + "\\!people");
  open.declareNoRecord();
  open.declareNoKeysOrMemos();
  ASSERT_EQ(open.open(), 0);
  {
    // The scope asks for no faults and only counts, so the check must show zero writes and zero
    // steps.
    platform::ScopedFaults counting({});
    EXPECT_TRUE(checkTables(path, "").sound());
    EXPECT_EQ(platform::faultCounts().writes, 0u);
    EXPECT_EQ(platform::faultCounts().steps, 0u);
  }
  ASSERT_EQ(open.close(), 0);
  // A byte-for-byte comparison after the close shows the file unchanged.
  EXPECT_TRUE(testing_support::fileBytes(path) == before);
}

}  // namespace
}  // namespace kestrand

// Building keys from the table's records: BUILDkey, BUILDdyn, BUILDdynfilter, BUILDfile
// and PACK, at once or deferred to the program's message loop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "driver/option_flags.h"
#include "filelayer/call_driver.h"
#include "filelayer/declarations.h"
#include "filelayer/error_state.h"
#include "filelayer/field_types.h"
#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "platform/fault_seam.h"
#include "records/key_build.h"
#include "records/record_test_support.h"
#include "runtime/message_queue.h"
#include "store/commit.h"
#include "store/corruption.h"
#include "store/data_file_access.h"
#include "store/record_tree.h"
#include "support/temp_dir.h"
#include "tables/table_state.h"

namespace kestrand {
namespace {

using testing_support::dataRecords;
using testing_support::DeclaredFile;
using testing_support::descriptorsInto;
using testing_support::field;
using testing_support::fileBytes;
using testing_support::fileRecords;
using testing_support::keyEntries;
using testing_support::PeopleTable;
using testing_support::RecordList;
using testing_support::TempDir;

struct Counters {
  uint32_t count = 0;
  uint32_t second = 0;
  bool operator==(const Counters&) const = default;
};

// The stored counters of the table's key (or 0xF3: its records).
Counters countersOf(const RecordList& records, uint8_t subject) {
  for (const auto& [key, data] : records) {
    if (key.size() != 6 || uint8_t(key[4]) != 0xF6 || uint8_t(key[5]) != subject || data.size() < 8) continue;
    Counters c;
    std::memcpy(&c.count, data.data(), 4);
    std::memcpy(&c.second, data.data() + 4, 4);
    return c;
  }
  return {};
}

// TMPDIR for the length of a test: where the sort's run file goes.
class ScopedTempDirectory {
 public:
  explicit ScopedTempDirectory(const std::string& dir) {
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~ScopedTempDirectory() {
    if (saved_) {
      setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  ScopedTempDirectory(const ScopedTempDirectory&) = delete;
  ScopedTempDirectory& operator=(const ScopedTempDirectory&) = delete;

 private:
  std::optional<std::string> saved_;
};

class KeyBuildTest : public testing_support::TableTest {
 protected:
  void TearDown() override {
    runtime::setMessageHandler(runtime::kEventBuildKey, {});
    runtime::setMessageHandler(runtime::kEventBuildDone, {});
    TableTest::TearDown();
  }

  // Records appended (no key gets their entries), the table reopened for building.
  static void appendPeople(PeopleTable& people, const std::vector<std::pair<int32_t, std::string>>& rows) {
    ASSERT_EQ(people.table.run(opStream), 0);
    for (const auto& [id, name] : rows) {
      people.set(id, name);
      ASSERT_EQ(people.table.run(opAppend), 0);
    }
    ASSERT_EQ(people.table.close(), 0);
    ASSERT_EQ(people.table.open(0x22), 0);
  }
  static ErrorCode buildKey(DeclaredFile& table, KeyDeclaration& key) {
    clearError();
    table.callWithKey(opBuildKey, key);
    return errorCode();
  }
  static void requestFullBuild(DeclaredFile& table) { table.context()->fullBuild = true; }
  static void deferNextBuild(DeclaredFile& table, uint16_t frequency = 1) {
    table.context()->optionFlags |= kFlagBuildDeferred;
    table.context()->progressFrequency = frequency;
  }
};

std::vector<std::pair<int32_t, std::string>> numberedPeople(int count) {
  std::vector<std::pair<int32_t, std::string>> rows;
  for (int i = 0; i < count; ++i) rows.emplace_back(i * 7 % count, "n" + std::to_string(i % 97));
  return rows;
}

// Puts a person into the block's buffer and runs `code` (ADD, APPEND, ...) with it.
ErrorCode putPerson(DeclaredFile& table, int32_t id, const char* name, int32_t code) {
  std::memcpy(table.buffer.data(), &id, 4);
  std::memset(table.buffer.data() + 4, ' ', 12);
  std::memcpy(table.buffer.data() + 4, name, std::strlen(name));
  return table.run(code);
}

TEST_F(KeyBuildTest, ACompleteKeyIsLeftAloneAndAFullBuildErasesAndRebuildsIt) {
  PeopleTable people(file("people.kst"));
  for (int32_t id : {3, 1, 2}) ASSERT_EQ(people.add(id, "p" + std::to_string(id)), 0);
  ASSERT_EQ(people.table.close(), 0);
  ASSERT_EQ(people.table.open(0x22), 0);
  const std::string before = fileBytes(people.path);
  EXPECT_EQ(buildKey(people.table, *people.byName), 0);
  EXPECT_TRUE(fileBytes(people.path) == before);

  // An entry of no record: only a build from scratch finds it.
  TableState& table = *tableStateOf(*people.table.context());
  uint8_t stray[5 + 12 + 4] = {};
  std::memcpy(stray, table.tableNumber.data(), 4);
  stray[4] = 1;
  std::memset(stray + 5, 'z', 12);
  stray[5 + 12 + 3] = 0x77;
  beginWrite(*table.dataFile);
  insertRecord(*table.dataFile, makeStoreRecord(stray, sizeof stray, nullptr, 0));
  ASSERT_FALSE(commit(*table.dataFile));
  EXPECT_EQ(buildKey(people.table, *people.byName), 0);
  EXPECT_EQ(keyEntries(fileRecords(people.path), 1, true).size(), 4u);

  requestFullBuild(people.table);
  EXPECT_EQ(buildKey(people.table, *people.byName), 0);
  EXPECT_FALSE(people.table.context()->fullBuild);  // every BUILD ends it
  const RecordList records = fileRecords(people.path);
  const auto names = keyEntries(records, 1, true);
  ASSERT_EQ(names.size(), 3u);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i].second.substr(0, 2), "p" + std::to_string(i + 1));
  EXPECT_EQ(countersOf(records, 1), (Counters{3, 0}));
}

TEST_F(KeyBuildTest, BuildFileAfterAppendIndexesExactlyTheAppendedRecordsAndCompletesTheKeys) {
  PeopleTable people(file("people.kst"));
  appendPeople(people, numberedPeople(1000));
  EXPECT_EQ(people.table.run(opBuildFile), 0);
  const RecordList records = fileRecords(people.path);
  const auto data = dataRecords(records);
  ASSERT_EQ(data.size(), 1000u);
  for (uint8_t key : {0, 1}) {
    SCOPED_TRACE(int(key));
    const auto entries = keyEntries(records, key, key == 1);
    ASSERT_EQ(entries.size(), 1000u);
    std::map<uint32_t, int> seen;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      ++seen[entries[i].first];
      if (i > 0) {
        EXPECT_LE(entries[i - 1].second, entries[i].second);
      }
    }
    EXPECT_EQ(seen.size(), 1000u);
    for (const auto& [number, image] : data) EXPECT_EQ(seen.count(number), 1u);
    EXPECT_EQ(countersOf(records, key), (Counters{1000, 0}));
  }
  // The built key serves lookups.
  people.set(7 * 13 % 1000, "");
  ASSERT_EQ(people.getByKey(*people.byId), 0);
  EXPECT_EQ(people.name(), "n13");
}

TEST_F(KeyBuildTest, AUniqueKeyKeepsTheFirstOfEqualValuesAndStaysIncompleteFromTheRefusedRecord) {
  PeopleTable people(file("people.kst"));
  appendPeople(people, {{5, "a"}, {7, "b"}, {5, "c"}});
  const auto data = dataRecords(fileRecords(people.path));
  std::vector<uint32_t> numbers;
  for (const auto& [number, image] : data) numbers.push_back(number);
  ASSERT_EQ(numbers.size(), 3u);

  EXPECT_EQ(buildKey(people.table, *people.byId), err::kCreatesDuplicateKey);
  const RecordList records = fileRecords(people.path);
  const auto ids = keyEntries(records, 0, false);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0].first, numbers[0]);
  EXPECT_EQ(ids[1].first, numbers[1]);
  EXPECT_EQ(countersOf(records, 0), (Counters{2, numbers[2]}));
}

// NAME STRING(8), CODE LONG, AMOUNT DECIMAL(5,2); a key on CODE and a dynamic index
// declared without components (an INDEX with duplicates).
class Catalogue {
 public:
  explicit Catalogue(const std::string& path) : table(DeclaredFile::kTable, path + "\\!catalogue") {
    FieldDeclaration amount = field(kTypeDecimal, 12, 3, "Amount");
    amount.places = 2;
    table.declareRecord({field(kTypeGroup, 0, 15, "REC", 3), field(kTypeString, 0, 8, "Name"),
                         field(kTypeLong, 8, 4, "Code"), amount},
                        15);
    byCode = &table.addKey("BYCODE", kKeyDup, {2});
    dynamic = &table.addKey("DYN", kKeyIndex | kKeyDup, {});
    EXPECT_EQ(table.create(), 0);
    EXPECT_EQ(table.open(0x22), 0);
  }
  ErrorCode add(const std::string& name, int32_t code) {
    std::memset(table.buffer.data(), ' ', 8);
    std::memcpy(table.buffer.data(), name.data(), name.size());
    std::memcpy(table.buffer.data() + 8, &code, 4);
    const uint8_t amount[3] = {0x00, 0x01, 0x25};  // 1.25: the sign, then five digits
    std::memcpy(table.buffer.data() + 12, amount, 3);
    return table.run(opAdd);
  }
  ErrorCode build(const std::string& components, const char* filter = nullptr) {
    clearError();
    if (filter != nullptr) pushText(filter);
    pushText(components);
    table.callWithKey(filter != nullptr ? opBuildDynFilter : opBuildDyn, *dynamic);
    return errorCode();
  }
  // (name, code) of every record in the dynamic index's order.
  std::vector<std::string> inIndexOrder() {
    std::vector<std::string> out;
    table.callWithKey(opSetKey, *dynamic);
    while (table.run(opNext) == 0) {
      int32_t code;
      std::memcpy(&code, table.buffer.data() + 8, 4);
      out.push_back(std::string(reinterpret_cast<const char*>(table.buffer.data()), 1) + std::to_string(code));
    }
    return out;
  }

  DeclaredFile table;
  KeyDeclaration* byCode = nullptr;
  KeyDeclaration* dynamic = nullptr;
};

TEST_F(KeyBuildTest, ADynamicIndexTakesItsOrderFromTheComponentString) {
  Catalogue shop(file("shop.kst"));
  for (const auto& [name, code] : std::vector<std::pair<std::string, int32_t>>{
           {"b", 2}, {"a", 1}, {"b", 1}, {"c", 5}, {"a", 3}})
    ASSERT_EQ(shop.add(name, code), 0);
  EXPECT_EQ(shop.build("-Name,+Code"), 0);
  EXPECT_EQ(shop.inIndexOrder(), (std::vector<std::string>{"c5", "b1", "b2", "a1", "a3"}));
  EXPECT_EQ(shop.build(" +CODE, -name"), 0);  // blanks before a component, names in any case
  EXPECT_EQ(shop.inIndexOrder(), (std::vector<std::string>{"b1", "a1", "b2", "a3", "c5"}));

  for (const char* wrong : {"-Nmae,+Code", "-Name,", "Name,+Code ", "+"}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(shop.build(wrong), err::kInvalidIndexString);
  }
  EXPECT_EQ(shop.build(""), err::kInvalidIndexString);
  // A declared key keeps the order it was declared with.
  clearError();
  pushText("-Name");
  shop.table.callWithKey(opBuildDyn, *shop.byCode);
  EXPECT_EQ(errorCode(), err::kInvalidIndexString);
}

TEST_F(KeyBuildTest, AFilterIndexesOnlyTheRecordsThatPassIt) {
  Catalogue shop(file("shop.kst"));
  for (const auto& [name, code] : std::vector<std::pair<std::string, int32_t>>{
           {"b", 2}, {"a", 1}, {"b", 1}, {"c", 5}, {"a", 3}})
    ASSERT_EQ(shop.add(name, code), 0);
  EXPECT_EQ(shop.build("+Name,+Code", "CODE >= 2 AND NAME <> 'c' AND AMOUNT = 1.25"), 0);
  EXPECT_EQ(shop.inIndexOrder(), (std::vector<std::string>{"a3", "b2"}));

  EXPECT_EQ(shop.build("+Name", "Code > 100"), 0);
  EXPECT_TRUE(shop.inIndexOrder().empty());
  EXPECT_EQ(shop.table.callWithKey(opRecordsKey, *shop.dynamic), 0);

  EXPECT_EQ(shop.build("+Name", "Colour = 1"), err::kInvalidIndexString);
}

TEST_F(KeyBuildTest, BuildingLeavesTheProgramsRecordBufferAndCurrentRecord) {
  PeopleTable people(file("people.kst"));
  for (int32_t id = 1; id <= 6; ++id) ASSERT_EQ(people.add(id, "p" + std::to_string(id)), 0);
  ASSERT_EQ(people.table.close(), 0);
  ASSERT_EQ(people.table.open(0x22), 0);
  people.set(5, "");
  ASSERT_EQ(people.getByKey(*people.byId), 0);
  const std::vector<uint8_t> buffer = people.table.buffer;
  requestFullBuild(people.table);
  ASSERT_EQ(buildKey(people.table, *people.byName), 0);
  EXPECT_TRUE(people.table.buffer == buffer);

  people.set(5, "five");
  ASSERT_EQ(people.table.run(opPut), 0);
  const auto data = dataRecords(fileRecords(people.path));
  std::vector<std::string> names;
  for (const auto& [number, image] : data) names.push_back(image.substr(4, 4));
  EXPECT_EQ(names, (std::vector<std::string>{"p1  ", "p2  ", "p3  ", "p4  ", "five", "p6  "}));
}

TEST_F(KeyBuildTest, AnOptKeyGetsNoEntriesForBlankValuesAndAClosedTableIsOpenedAndClosedAgain) {
  const std::string path = file("people.kst");
  DeclaredFile table(DeclaredFile::kTable, path + "\\!people");
  table.declareRecord(PeopleTable::declaration(), 16);
  KeyDeclaration& byId = table.addKey("BYID", 0, {1});
  KeyDeclaration& byName = table.addKey("BYNAME", kKeyDup | kKeyNoCase | kKeyOpt, {2});
  ASSERT_EQ(table.create(), 0);
  ASSERT_EQ(table.open(), 0);
  for (const auto& [id, name] : std::vector<std::pair<int32_t, std::string>>{{1, "x"}, {2, ""}, {3, "y"}, {1, ""}}) {
    std::memcpy(table.buffer.data(), &id, 4);
    std::memset(table.buffer.data() + 4, ' ', 12);
    std::memcpy(table.buffer.data() + 4, name.data(), name.size());
    ASSERT_EQ(table.run(opAppend), 0);
  }
  ASSERT_EQ(table.close(), 0);
  EXPECT_EQ(buildKey(table, byName), 0);
  EXPECT_EQ(tableStateOf(*table.context()), nullptr);
  EXPECT_EQ(keyEntries(fileRecords(path), 1, true).size(), 2u);
  EXPECT_EQ(buildKey(table, byId), err::kCreatesDuplicateKey);  // fails: closed all the same
  EXPECT_EQ(tableStateOf(*table.context()), nullptr);
  EXPECT_EQ(table.open(0x12), 0);  // nothing of the build holds the file
}

// A wide INDEX key, so that its values fill several runs of the sort.
class WideTable {
 public:
  static constexpr uint32_t kTextBytes = 100;
  WideTable(const std::string& path, int records) : table(DeclaredFile::kTable, path + "\\!wide") {
    table.declareRecord({field(kTypeGroup, 0, 4 + kTextBytes, "REC", 2), field(kTypeLong, 0, 4, "ID"),
                         field(kTypeString, 4, kTextBytes, "TEXT")},
                        4 + kTextBytes);
    byText = &table.addKey("BYTEXT", kKeyIndex | kKeyDup, {2});
    dynamic = &table.addKey("DYN", kKeyIndex | kKeyDup, {});
    EXPECT_EQ(table.create(), 0);
    EXPECT_EQ(table.open(0x22), 0);
    EXPECT_EQ(table.run(opStream), 0);
    for (int i = 0; i < records; ++i) {
      const int32_t id = i;
      std::memcpy(table.buffer.data(), &id, 4);
      const std::string text = "t" + std::to_string(uint32_t(i) * 2654435761u);
      std::memset(table.buffer.data() + 4, ' ', kTextBytes);
      std::memcpy(table.buffer.data() + 4, text.data(), text.size());
      EXPECT_EQ(table.run(opAdd), 0);
    }
    EXPECT_EQ(table.close(), 0);
    EXPECT_EQ(table.open(0x22), 0);
  }
  DeclaredFile table;
  KeyDeclaration* byText = nullptr;
  KeyDeclaration* dynamic = nullptr;
};

// A dynamic index lives in a store of its own in memory: however many pages it takes,
// nothing commits that store (which would empty it).
TEST_F(KeyBuildTest, ALargeDynamicIndexKeepsEveryEntry) {
  WideTable wide(file("wide.kst"), 12000);  // entries of over 100 bytes: well over 400 pages
  clearError();
  pushText("-TEXT");
  wide.table.callWithKey(opBuildDyn, *wide.dynamic);
  ASSERT_EQ(errorCode(), 0);
  EXPECT_EQ(wide.table.callWithKey(opRecordsKey, *wide.dynamic), 12000);
  wide.table.callWithKey(opSetKey, *wide.dynamic);
  std::string previous = "\xff";
  int read = 0;
  while (wide.table.run(opNext) == 0) {
    const std::string text(reinterpret_cast<const char*>(wide.table.buffer.data()) + 4, WideTable::kTextBytes);
    EXPECT_GE(previous, text);
    previous = text;
    ++read;
  }
  EXPECT_EQ(read, 12000);
}

TEST_F(KeyBuildTest, ManyValuesSpillRunsToATemporaryFileThatIsGoneAfterwards) {
  TempDir scratch;
  WideTable wide(file("wide.kst"), 30000);  // 104-byte elements: about 9600 a run
  {
    ScopedTempDirectory tmp(scratch.path().string());
    std::size_t filesDuringBuild = 0;
    runtime::setMessageHandler(runtime::kEventBuildKey, [&](const runtime::WindowMessage&) -> std::intptr_t {
      filesDuringBuild = std::max(filesDuringBuild, descriptorsInto(scratch.path()));
      return 0;
    });
    deferNextBuild(wide.table, 50);
    ASSERT_EQ(buildKey(wide.table, *wide.byText), 0);
    runtime::pumpMessages();
    EXPECT_EQ(errorCode(), 0);
    EXPECT_EQ(filesDuringBuild, 1u);  // the run file, open while the scan went on
  }
  EXPECT_EQ(descriptorsInto(scratch.path()), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
  const RecordList records = fileRecords(file("wide.kst"));
  const auto entries = keyEntries(records, 0, true);
  ASSERT_EQ(entries.size(), 30000u);
  for (std::size_t i = 1; i < entries.size(); ++i) ASSERT_LE(entries[i - 1].second, entries[i].second);
  EXPECT_EQ(countersOf(records, 0), (Counters{30000, 0}));
}

TEST_F(KeyBuildTest, AFailingRunFileEndsTheBuildWith90AndMergesNothing) {
  TempDir scratch;
  WideTable wide(file("wide.kst"), 12000);
  const Counters before = countersOf(fileRecords(file("wide.kst")), 0);
  ASSERT_NE(before.second, 0u);
  ScopedTempDirectory tmp(scratch.path().string());
  {
    platform::FaultPlan plan;
    plan.failWrite = 1;  // nothing else writes before the sort has spilled
    platform::ScopedFaults faults(plan);
    EXPECT_EQ(buildKey(wide.table, *wide.byText), err::kFileSystemError);
  }
  const RecordList records = fileRecords(file("wide.kst"));
  EXPECT_TRUE(keyEntries(records, 0, true).empty());
  EXPECT_EQ(countersOf(records, 0), (Counters{0, before.second}));
  EXPECT_EQ(descriptorsInto(scratch.path()), 0u);
  EXPECT_EQ(buildKey(wide.table, *wide.byText), 0);  // and the next one builds it
}

TEST_F(KeyBuildTest, ADeferredBuildRunsFromTheMessageLoopReportsProgressAndMayBeCancelled) {
  PeopleTable people(file("people.kst"));
  appendPeople(people, numberedPeople(1000));
  std::vector<uint16_t> progress;
  int done = 0;
  std::intptr_t cancelAt = 0;
  runtime::setMessageHandler(runtime::kEventBuildKey, [&](const runtime::WindowMessage& m) -> std::intptr_t {
    progress.push_back(people.table.context()->progressValue);
    EXPECT_EQ(m.second, reinterpret_cast<std::intptr_t>(&people.table.block));
    return std::intptr_t(progress.size()) == cancelAt ? 1 : 0;
  });
  runtime::setMessageHandler(runtime::kEventBuildDone, [&](const runtime::WindowMessage&) -> std::intptr_t {
    ++done;
    return 0;
  });

  deferNextBuild(people.table);
  EXPECT_EQ(buildKey(people.table, *people.byName), 0);
  EXPECT_TRUE(keyEntries(fileRecords(people.path), 1, true).empty());  // nothing built yet
  EXPECT_TRUE(progress.empty());
  runtime::pumpMessages();
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(done, 1);
  ASSERT_EQ(progress.size(), 8u);  // records 0, 128, ..., 896
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]);
  EXPECT_EQ(progress.back(), 90);
  EXPECT_EQ(people.table.context()->optionFlags & kFlagBuildRunning, 0u);
  EXPECT_EQ(countersOf(fileRecords(people.path), 1), (Counters{1000, 0}));

  // Cancelled at the third event: the key keeps what it had, marked from its start.
  progress.clear();
  cancelAt = 3;
  const Counters before = countersOf(fileRecords(people.path), 0);
  deferNextBuild(people.table);
  EXPECT_EQ(buildKey(people.table, *people.byId), 0);
  runtime::pumpMessages();
  EXPECT_EQ(errorCode(), err::kBuildCancelled);
  EXPECT_EQ(progress.size(), 3u);
  EXPECT_EQ(done, 2);
  const RecordList records = fileRecords(people.path);
  EXPECT_EQ(countersOf(records, 0), before);
  EXPECT_TRUE(keyEntries(records, 0, false).empty());
}

// APPEND leaves the keys without the appended records' entries: PACK puts them in.
TEST_F(KeyBuildTest, PackGivesEveryKeyAnEntryPerRecordAndMarksItComplete) {
  PeopleTable people(file("people.kst"));
  ASSERT_EQ(people.add(5, "Eve"), 0);
  for (int32_t id : {3, 9, 1}) {
    people.set(id, id == 9 ? "Ann" : "Bob");
    ASSERT_EQ(people.table.run(opAppend), 0);
  }
  ASSERT_EQ(people.table.close(), 0);
  ASSERT_EQ(people.table.open(0x12), 0);  // PACK wants the file to itself
  ASSERT_EQ(people.table.run(opPack), 0);
  ASSERT_EQ(people.table.close(), 0);

  const auto records = fileRecords(people.path);
  const auto ids = keyEntries(records, 0, false);
  ASSERT_EQ(ids.size(), 4u);
  for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1].second, ids[i].second);
  const auto names = keyEntries(records, 1, true);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0].second.substr(0, 3), "ann");
  EXPECT_EQ(names[3].second.substr(0, 3), "eve");
  for (const auto& [key, data] : records) {
    if (key.size() != 6 || uint8_t(key[4]) != 0xF6) continue;
    uint32_t count, second;
    std::memcpy(&count, data.data(), 4);
    std::memcpy(&second, data.data() + 4, 4);
    EXPECT_EQ(count, 4u);
    if (uint8_t(key[5]) != 0xF3) {
      EXPECT_EQ(second, 0u);  // complete again
    }
  }
  EXPECT_EQ(dataRecords(records).size(), 4u);

  // The rebuilt keys serve lookups.
  ASSERT_EQ(people.table.open(), 0);
  people.set(9, "");
  ASSERT_EQ(people.getByKey(*people.byId), 0);
  EXPECT_EQ(people.name(), "Ann");
}

// The program closes the table while it is told the progress of a build from scratch:
// what the close commits must show the key as incomplete, never as complete and empty.
TEST_F(KeyBuildTest, ATableClosedDuringTheBuildKeepsItsKeyMarkedIncomplete) {
  PeopleTable people(file("people.kst"));
  appendPeople(people, numberedPeople(1000));
  ASSERT_EQ(people.table.run(opBuildFile), 0);
  ASSERT_EQ(countersOf(fileRecords(people.path), 1), (Counters{1000, 0}));
  runtime::setMessageHandler(runtime::kEventBuildKey, [&](const runtime::WindowMessage&) -> std::intptr_t {
    EXPECT_EQ(people.table.run(opClose), 0);
    return 0;
  });
  requestFullBuild(people.table);
  deferNextBuild(people.table);
  ASSERT_EQ(buildKey(people.table, *people.byName), 0);
  runtime::pumpMessages();
  EXPECT_EQ(errorCode(), err::kFileSystemError);
  const RecordList records = fileRecords(people.path);
  EXPECT_EQ(countersOf(records, 1), (Counters{0, 1}));
  EXPECT_TRUE(keyEntries(records, 1, true).empty());

  runtime::setMessageHandler(runtime::kEventBuildKey, {});
  EXPECT_EQ(people.table.close(), 0);  // ends the report
  ASSERT_EQ(people.table.open(0x22), 0);
  EXPECT_EQ(buildKey(people.table, *people.byName), 0);
  EXPECT_EQ(countersOf(fileRecords(people.path), 1), (Counters{1000, 0}));
}

// A checkpoint whose commit fails ends the build with the commit's code: the key must
// not go on to be marked complete without the entries that commit lost.
TEST_F(KeyBuildTest, AFailingCheckpointEndsTheBuildAndLeavesTheKeyIncomplete) {
  PeopleTable people(file("people.kst"));
  appendPeople(people, numberedPeople(100000));  // over 400 pages of entries, one run
  const RecordList before = fileRecords(people.path);
  const Counters counters = countersOf(before, 0);
  ASSERT_NE(counters.second, 0u);
  ErrorCode result = 0;
  {
    platform::FaultPlan plan;
    plan.failWrite = 1;  // the first checkpoint's first write; the later ones would succeed
    platform::ScopedFaults faults(plan);
    result = buildKey(people.table, *people.byId);
  }
  EXPECT_NE(result, 0);
  EXPECT_NE(result, err::kCreatesDuplicateKey);
  const RecordList records = fileRecords(people.path);
  EXPECT_EQ(countersOf(records, 0), counters);
  EXPECT_EQ(keyEntries(records, 0, false).size(), counters.count);
  EXPECT_EQ(buildKey(people.table, *people.byId), 0);
  EXPECT_EQ(countersOf(fileRecords(people.path), 0), (Counters{100000, 0}));
}

TEST_F(KeyBuildTest, BuildEventRunsOnlyARecordedBuildAndOneAtATime) {
  PeopleTable people(file("people.kst"));
  appendPeople(people, numberedPeople(300));
  EXPECT_EQ(people.table.call(opBuildEvent), 0);  // nothing recorded: nothing runs
  EXPECT_EQ(errorCode(), 0);

  // A second request before the message loop ran replaces the first.
  deferNextBuild(people.table);
  ASSERT_EQ(buildKey(people.table, *people.byId), 0);
  deferNextBuild(people.table);
  ASSERT_EQ(buildKey(people.table, *people.byName), 0);
  ErrorCode nested = 0;
  int events = 0;
  runtime::setMessageHandler(runtime::kEventBuildKey, [&](const runtime::WindowMessage&) -> std::intptr_t {
    if (events++ == 0) {
      clearError();
      people.table.call(opBuildEvent);
      nested = errorCode();
    }
    return 0;
  });
  EXPECT_EQ(runtime::pendingMessages(), 2u);
  // A message naming a block the file layer does not know is dropped.
  FileControlBlock stranger;
  runtime::postMessage({0x2420, 0, reinterpret_cast<std::intptr_t>(&stranger)});
  runtime::pumpMessages();
  EXPECT_EQ(nested, err::kBuildInProgress);
  EXPECT_EQ(events, 3);  // records 0, 128 and 256 of one build
  const RecordList records = fileRecords(people.path);
  EXPECT_EQ(countersOf(records, 1), (Counters{300, 0}));
  EXPECT_NE(countersOf(records, 0).second, 0u);  // the replaced request never ran
  EXPECT_TRUE(people.table.context()->deferredText1.empty());
}

// An unwinding in the middle of a build of a closed table: the error exit lets go of
// the table the build opened, and of the sort's run file.
TEST_F(KeyBuildTest, AnUnwindingBuildReleasesTheTableItOpenedAndItsRunFile) {
  TempDir scratch;
  WideTable wide(file("wide.kst"), 30000);
  ASSERT_EQ(wide.table.close(), 0);
  ScopedTempDirectory tmp(scratch.path().string());
  std::size_t filesAtTheFailure = 0;
  runtime::setMessageHandler(runtime::kEventBuildKey, [&](const runtime::WindowMessage&) -> std::intptr_t {
    if (wide.table.context()->progressValue < 70) return 0;
    filesAtTheFailure = descriptorsInto(scratch.path());
    reportCorruption(1364);
  });
  deferNextBuild(wide.table, 10);
  ASSERT_EQ(buildKey(wide.table, *wide.byText), 0);
  runtime::pumpMessages();
  EXPECT_EQ(errorCode(), err::kFileSystemError);
  EXPECT_EQ(filesAtTheFailure, 1u);
  EXPECT_EQ(descriptorsInto(scratch.path()), 0u);
  EXPECT_EQ(tableStateOf(*wide.table.context()), nullptr);
  EXPECT_EQ(wide.table.context()->failureCode, 1364);  // until the program's CLOSE

  DeclaredFile other(DeclaredFile::kTable, file("wide.kst") + "\\!wide");
  other.declareRecord(wide.table.entries, 4 + WideTable::kTextBytes);
  other.addKey("BYTEXT", kKeyIndex | kKeyDup, {2});
  other.addKey("DYN", kKeyIndex | kKeyDup, {});
  EXPECT_EQ(other.open(0x12), 0);  // nothing holds the file any more
  EXPECT_EQ(other.close(), 0);
  EXPECT_EQ(wide.table.close(), 0);
  EXPECT_EQ(wide.table.open(0x22), 0);
}

// New character tables are stored only with keys emptied and marked for a rebuild in
// the same change: a key whose build never came must not look complete in the old
// collation.
TEST_F(KeyBuildTest, AFullBuildOfTheFileMarksEveryKeyThatItDoesNotCompleteForRebuild) {
  const std::string path = file("people.kst");
  DeclaredFile table(DeclaredFile::kTable, path + "\\!people");
  table.declareRecord(PeopleTable::declaration(), 16);
  KeyDeclaration& byId = table.addKey("BYID", 0, {1});
  KeyDeclaration& byName = table.addKey("BYNAME", kKeyDup | kKeyNoCase, {2});
  KeyDeclaration& index = table.addKey("BYNAMEINDEX", kKeyDup | kKeyIndex, {2});
  ASSERT_EQ(table.create(), 0);
  ASSERT_EQ(table.open(0x22), 0);
  auto put = [&](int32_t id, const char* name, int32_t code) { return putPerson(table, id, name, code); };
  for (int32_t id = 1; id <= 5; ++id) ASSERT_EQ(put(id, "same", opAdd), 0);
  ASSERT_EQ(buildKey(table, index), 0);

  requestFullBuild(table);
  ASSERT_EQ(table.run(opBuildFile), 0);
  RecordList records = fileRecords(path);
  EXPECT_EQ(countersOf(records, 0), (Counters{5, 0}));
  EXPECT_EQ(countersOf(records, 1), (Counters{5, 0}));
  EXPECT_EQ(countersOf(records, 2), (Counters{0, 1}));  // an INDEX waits for its own BUILD
  EXPECT_TRUE(keyEntries(records, 2, true).empty());
  EXPECT_EQ(buildKey(table, index), 0);
  EXPECT_EQ(countersOf(fileRecords(path), 2), (Counters{5, 0}));

  ASSERT_EQ(put(3, "again", opAppend), 0);  // the first key's build will fail
  requestFullBuild(table);
  EXPECT_EQ(table.run(opBuildFile), err::kCreatesDuplicateKey);
  records = fileRecords(path);
  EXPECT_EQ(countersOf(records, 1), (Counters{0, 1}));
  EXPECT_TRUE(keyEntries(records, 1, true).empty());
  EXPECT_EQ(countersOf(records, 2), (Counters{0, 1}));
  EXPECT_EQ(buildKey(table, byName), 0);  // the next build puts it right
  EXPECT_EQ(countersOf(fileRecords(path), 1), (Counters{6, 0}));
  (void)byId;
}

// While a deferred build runs, another table of the same data file may not commit the
// file or let go of it: it waits with 92.
TEST_F(KeyBuildTest, OtherTablesOfTheFileWaitWhileADeferredBuildRuns) {
  PeopleTable people(file("people.kst"));
  appendPeople(people, numberedPeople(300));
  DeclaredFile other(DeclaredFile::kTable, people.path + "\\!people");
  other.declareRecord(PeopleTable::declaration(), 16);
  other.addKey("BYID", 0, {1});
  other.addKey("BYNAME", kKeyDup | kKeyNoCase, {2});
  ASSERT_EQ(other.open(0x40), 0);
  // A block with no table open yet would share the file as soon as its OPEN acquired it
  // (and commit the build's changes when the OPEN failed and let go of it again).
  DeclaredFile late(DeclaredFile::kTable, people.path + "\\!people");
  late.declareRecord(PeopleTable::declaration(), 16);
  late.addKey("BYID", 0, {1});
  late.addKey("BYNAME", kKeyDup | kKeyNoCase, {2});
  std::vector<ErrorCode> answers;
  runtime::setMessageHandler(runtime::kEventBuildKey, [&](const runtime::WindowMessage&) -> std::intptr_t {
    if (answers.empty()) {
      answers.push_back(other.run(opRecordsFile));
      answers.push_back(other.run(opClose));
      clearError();
      other.call(opName);
      popText();
      answers.push_back(errorCode());
      answers.push_back(late.open(0x40));
    }
    return 0;
  });
  deferNextBuild(people.table);
  ASSERT_EQ(buildKey(people.table, *people.byName), 0);
  runtime::pumpMessages();
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(people.table.context()->failureCode, 0);
  EXPECT_EQ(answers, (std::vector<ErrorCode>{err::kBuildInProgress, err::kBuildInProgress, 0, err::kBuildInProgress}));
  EXPECT_EQ(late.open(0x40), 0);
  EXPECT_EQ(late.close(), 0);
  EXPECT_EQ(other.run(opRecordsFile), 0);
  EXPECT_EQ(other.close(), 0);
}

// A key that holds entries already gets the missing ones next to them: a unique key
// refuses a value an older record holds, an INDEX keeps its entries of older records.
TEST_F(KeyBuildTest, AnIncompleteKeyGetsTheMissingEntriesBesideTheOnesItHolds) {
  const std::string path = file("people.kst");
  DeclaredFile table(DeclaredFile::kTable, path + "\\!people");
  table.declareRecord(PeopleTable::declaration(), 16);
  KeyDeclaration& byId = table.addKey("BYID", 0, {1});
  KeyDeclaration& index = table.addKey("BYNAMEINDEX", kKeyDup | kKeyIndex, {2});
  ASSERT_EQ(table.create(), 0);
  ASSERT_EQ(table.open(0x22), 0);
  auto put = [&](int32_t id, const char* name, int32_t code) { return putPerson(table, id, name, code); };
  for (int32_t id : {10, 20, 30}) ASSERT_EQ(put(id, "old", opAdd), 0);
  ASSERT_EQ(buildKey(table, index), 0);
  for (int32_t id : {25, 20, 5}) ASSERT_EQ(put(id, "new", opAppend), 0);
  const auto data = dataRecords(fileRecords(path));
  std::vector<uint32_t> numbers;
  for (const auto& [number, image] : data) numbers.push_back(number);
  ASSERT_EQ(numbers.size(), 6u);

  EXPECT_EQ(buildKey(table, byId), err::kCreatesDuplicateKey);  // 20 is an older record's
  RecordList records = fileRecords(path);
  const auto ids = keyEntries(records, 0, false);
  std::vector<uint32_t> idOwners;
  for (const auto& entry : ids) idOwners.push_back(entry.first);
  EXPECT_EQ(idOwners, (std::vector<uint32_t>{numbers[5], numbers[0], numbers[1], numbers[3], numbers[2]}));
  EXPECT_EQ(countersOf(records, 0), (Counters{5, numbers[4]}));

  EXPECT_EQ(countersOf(records, 1), (Counters{3, numbers[3]}));
  EXPECT_EQ(buildKey(table, index), 0);
  records = fileRecords(path);
  const auto names = keyEntries(records, 1, true);
  ASSERT_EQ(names.size(), 6u);
  std::vector<uint32_t> nameOwners;
  for (const auto& entry : names) nameOwners.push_back(entry.first);
  EXPECT_EQ(nameOwners, (std::vector<uint32_t>{numbers[3], numbers[4], numbers[5], numbers[0], numbers[1], numbers[2]}));
  EXPECT_EQ(countersOf(records, 1), (Counters{6, 0}));
}

TEST_F(KeyBuildTest, BuildProgressIsZeroWithoutWorkAndNeverPassesAHundred) {
  const struct {
    std::size_t keyIndex, keyTotal;
    uint32_t done, toDo;
    uint16_t progress;
  } cases[] = {{1, 1, 0, 0, 0}, {1, 1, 5, 0, 0}, {1, 0, 5, 5, 0}, {2, 2, 50, 100, 75}, {1, 1, 300, 100, 100},
               {3, 2, 1, 1, 100}, {1, 3, 1, 3, 11}, {2, 101, 5, 10, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keyIndex << "/" << c.keyTotal << " " << c.done << "/" << c.toDo);
    EXPECT_EQ(buildProgress(c.keyIndex, c.keyTotal, c.done, c.toDo), c.progress);
  }
}

}  // namespace
}  // namespace kestrand

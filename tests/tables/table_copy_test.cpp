// COPY, RENAME, EMPTY and PACK through the driver: tables copied and moved between
// files and inside one, failures that must leave both files as they were, whole files,
// and a crash at every step of a move between two files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "platform/fault_seam.h"
#include "platform/os_file.h"
#include "store/data_file_access.h"
#include "store/store_test_support.h"
#include "support/child_process.h"
#include "tables/table_test_support.h"

namespace kestrand {
namespace {

using testing_support::DeclaredFile;
using testing_support::fileBytes;
using testing_support::fileExists;
using testing_support::fileRecords;
using testing_support::makeTables;
using testing_support::RecordList;
using testing_support::tableNames;
using testing_support::tableRecords;

using TableCopyTest = testing_support::TableTest;

using Names = std::vector<std::string>;

ErrorCode copyOrRename(int32_t code, const std::string& from, const std::string& to, uint32_t recordLength = 16) {
  DeclaredFile block(DeclaredFile::kTable, from);
  block.declarePlainRecord(recordLength);
  pushText(to);
  return block.run(code);
}

uint8_t typeOf(const std::string& key) { return key.size() > 4 ? uint8_t(key[4]) : 0; }
uint32_t numberIn(const std::string& bytes) {
  return uint32_t(uint8_t(bytes[0])) << 24 | uint32_t(uint8_t(bytes[1])) << 16 | uint32_t(uint8_t(bytes[2])) << 8 |
         uint8_t(bytes[3]);
}

// The table's records as a copy must reproduce them: type and data of each, the record
// numbers and the table number left out.
std::vector<std::pair<uint8_t, std::string>> contents(const RecordList& table) {
  std::vector<std::pair<uint8_t, std::string>> out;
  for (std::size_t i = 1; i < table.size(); ++i) out.emplace_back(typeOf(table[i].first), table[i].second);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<uint32_t> recordNumbers(const RecordList& table) {
  std::vector<uint32_t> numbers;
  for (const auto& [key, data] : table)
    if (typeOf(key) == 0xF3) numbers.push_back(numberIn(key.substr(5, 4)));
  return numbers;
}

TEST_F(TableCopyTest, ACopyToAnotherFileHasTheSameRecordsNumberedAboveTheTargetsOwn) {
  const std::string a = file("a.kst"), b = file("b.kst");
  makeTables(a, {{"T", 30, 40}, {"U", 3}});
  makeTables(b, {{"X", 20}});
  const RecordList before = tableRecords(fileRecords(a), "T");
  ASSERT_EQ(copyOrRename(opCopy, a + "\\!t", b + "\\!t", 40), 0);

  const RecordList target = fileRecords(b);
  EXPECT_EQ(tableNames(target), (Names{"T", "X"}));
  const RecordList copy = tableRecords(target, "T");
  EXPECT_EQ(contents(copy), contents(before));
  const auto theirs = recordNumbers(tableRecords(target, "X"));
  const auto ours = recordNumbers(copy);
  ASSERT_EQ(ours.size(), 30u);
  EXPECT_GT(*std::min_element(ours.begin(), ours.end()), *std::max_element(theirs.begin(), theirs.end()));
  EXPECT_EQ(tableRecords(fileRecords(a), "T"), before);  // the source stays

  // A new file is created, and the copy opens with the declaration.
  ASSERT_EQ(copyOrRename(opCopy, a + "\\!t", file("new.kst") + "\\!T2", 40), 0);
  EXPECT_EQ(tableNames(fileRecords(file("NEW.KST"))), (Names{"T2"}));  // created as named, upper-cased
  DeclaredFile copied(DeclaredFile::kTable, file("NEW.KST") + "\\!t2");
  copied.declarePlainRecord(40);
  EXPECT_EQ(copied.open(), 0);
  EXPECT_EQ(copied.close(), 0);
}

TEST_F(TableCopyTest, AnExistingTargetIsReplacedByACopyAndNeverByAMove) {
  const std::string a = file("a.kst"), b = file("b.kst");
  makeTables(a, {{"T", 5}});
  makeTables(b, {{"T", 3}, {"U", 2}});
  const RecordList source = fileRecords(a), target = fileRecords(b);
  EXPECT_EQ(copyOrRename(opRename, a + "\\!t", b + "\\!t"), err::kAccessDenied);
  EXPECT_EQ(fileRecords(a), source);
  EXPECT_EQ(fileRecords(b), target);

  ASSERT_EQ(copyOrRename(opCopy, a + "\\!t", b + "\\!t"), 0);
  const RecordList after = fileRecords(b);
  EXPECT_EQ(contents(tableRecords(after, "T")), contents(tableRecords(source, "T")));
  EXPECT_EQ(tableRecords(after, "U"), tableRecords(target, "U"));
}

TEST_F(TableCopyTest, FailuresLeaveBothFilesAsTheyWere) {
  const std::string a = file("a.kst"), b = file("b.kst");
  makeTables(a, {{"T", 5}, {"U", 1}});
  makeTables(b, {{"T", 3}});
  const RecordList source = fileRecords(a), target = fileRecords(b);
  struct Case {
    const char* what;
    int32_t code;
    std::string from, to;
    uint32_t recordLength;
    ErrorCode expected;
  };
  const Case cases[] = {
      {"a copy onto its own full name", opCopy, a + "\\!t", a + "\\!T", 16, 0},
      {"a copy of a missing table over an existing one", opCopy, a + "\\!none", b + "\\!t", 16, err::kFileNotFound},
      {"a copy whose declaration does not match", opCopy, a + "\\!t", b + "\\!t", 20, err::kInvalidRecordDeclaration},
      {"a move whose declaration does not match", opRename, a + "\\!t", b + "\\!new", 20,
       err::kInvalidRecordDeclaration},
      {"a move inside the file that does not match", opRename, a + "\\!t", a + "\\!new", 20,
       err::kInvalidRecordDeclaration},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeclaredFile block(DeclaredFile::kTable, c.from);
    block.declarePlainRecord(c.recordLength);
    pushText(c.to);
    EXPECT_EQ(block.run(c.code), c.expected);
    EXPECT_EQ(fileRecords(a), source);
    EXPECT_EQ(fileRecords(b), target);
  }
}

// The target is opened with the source's password: an encrypted target that the
// source's password does not open is refused, and neither file changes.
TEST_F(TableCopyTest, AnEncryptedTargetTheSourcesPasswordDoesNotOpenIsLeftAlone) {
  const std::string a = file("a.kst"), b = file("b.kst");
  makeTables(a, {{"T", 5}}, "one");
  makeTables(b, {{"T", 3}, {"U", 2}}, "two");
  const auto sourceBytes = fileBytes(a), targetBytes = fileBytes(b);
  for (int32_t code : {int32_t(opCopy), int32_t(opRename)}) {
    DeclaredFile block(DeclaredFile::kTable, a + "\\!t", "one");
    block.declarePlainRecord(16);
    pushText(b + "\\!t");
    EXPECT_NE(block.run(code), 0);
    EXPECT_TRUE(fileBytes(a) == sourceBytes);
    EXPECT_TRUE(fileBytes(b) == targetBytes);
  }
}

TEST_F(TableCopyTest, AMoveInsideOneFileKeepsNumberRecordsAndCharacterTables) {
  const std::string a = file("a.kst");
  makeTables(a, {{"T", 5}, {"U", 2}});
  const RecordList before = fileRecords(a);
  ASSERT_EQ(copyOrRename(opRename, a + "\\!t", a + "\\!v"), 0);
  const RecordList after = fileRecords(a);
  EXPECT_EQ(tableNames(after), (Names{"U", "V"}));
  RecordList moved = tableRecords(after, "V"), old = tableRecords(before, "T");
  ASSERT_FALSE(moved.empty());
  moved.erase(moved.begin());
  old.erase(old.begin());
  EXPECT_EQ(moved, old);  // same number, every record, the locale record included
  EXPECT_TRUE(std::any_of(moved.begin(), moved.end(), [](const auto& r) { return typeOf(r.first) == 0xFB; }));
}

TEST_F(TableCopyTest, AMoveToAnotherFileTakesTheTableWithItsCharacterTables) {
  const std::string a = file("a.kst"), b = file("b.kst");
  makeTables(a, {{"T", 25}, {"U", 2}});
  makeTables(b, {{"X", 2}});
  const RecordList before = fileRecords(a);
  ASSERT_EQ(copyOrRename(opRename, a + "\\!t", b + "\\!t"), 0);
  const RecordList source = fileRecords(a);
  EXPECT_EQ(tableNames(source), (Names{"U"}));
  EXPECT_EQ(tableRecords(source, "U"), tableRecords(before, "U"));
  EXPECT_EQ(contents(tableRecords(fileRecords(b), "T")), contents(tableRecords(before, "T")));
}

TEST_F(TableCopyTest, AFileNamedWithoutTableIsCopiedOrMovedWhole) {
  const std::string a = file("a.kst");
  makeTables(a, {{"UNNAMED", 4}});
  const auto bytes = fileBytes(a);
  {
    DeclaredFile block(DeclaredFile::kTable, a);
    pushText(file("copy"));
    ASSERT_EQ(block.run(opCopy), 0);
  }
  EXPECT_TRUE(fileBytes(file("COPY.KST")) == bytes);  // the new name upper-cased, with the default extension
  {
    DeclaredFile block(DeclaredFile::kTable, a);
    pushText(file("moved.kst"));
    ASSERT_EQ(block.run(opRename), 0);
  }
  EXPECT_FALSE(fileExists(a));
  EXPECT_TRUE(fileBytes(file("MOVED.KST")) == bytes);
}

TEST_F(TableCopyTest, AWholeFileCopyNeverReplacesAFileInUse) {
  const std::string a = file("a.kst"), b = file("B.KST");
  makeTables(a, {{"UNNAMED", 4}});
  makeTables(b, {{"UNNAMED", 9}});
  const auto targetBytes = fileBytes(b);
  platform::OsFile user;  // another program has the target open
  ASSERT_TRUE(user.open(b, platform::OpenMode{.read = true, .write = true, .shareRead = false, .shareWrite = false}));
  DeclaredFile block(DeclaredFile::kTable, a);
  pushText(b);
  EXPECT_NE(block.run(opCopy), 0);
  user.reset();
  EXPECT_TRUE(fileBytes(b) == targetBytes);
}

// The copy is put in the target's place only when it is whole: a disk that fills up in
// the middle leaves the old target, and nothing beside it.
TEST_F(TableCopyTest, AWholeFileCopyThatFailsLeavesTheTargetAsItWas) {
  const std::string a = file("a.kst"), b = file("B.KST");
  makeTables(a, {{"UNNAMED", 400}});
  makeTables(b, {{"UNNAMED", 9}});
  const auto targetBytes = fileBytes(b);
  DeclaredFile block(DeclaredFile::kTable, a);
  {
    platform::ScopedFaults fullDisk({.failWrite = 1, .failLaterWrites = true});
    pushText(b);
    EXPECT_NE(block.run(opCopy), 0);
  }
  EXPECT_TRUE(fileBytes(b) == targetBytes);
  EXPECT_FALSE(testing_support::fileExists(b + ".kst-copying"));
  pushText(b);
  ASSERT_EQ(block.run(opCopy), 0);
  EXPECT_TRUE(fileBytes(b) == fileBytes(a));
}

TEST_F(TableCopyTest, EmptyKeepsTheTableItsDefinitionAndTheOtherTables) {
  const std::string a = file("a.kst");
  makeTables(a, {{"T", 12}, {"U", 3}});
  const RecordList before = fileRecords(a);
  DeclaredFile block(DeclaredFile::kTable, a + "\\!t");
  block.declarePlainRecord(16);
  ASSERT_EQ(block.open(0x22), 0);
  ASSERT_EQ(block.run(opEmpty), 0);
  ASSERT_EQ(block.close(), 0);
  const RecordList after = fileRecords(a);
  RecordList expected;
  for (const auto& record : tableRecords(before, "T")) {
    const uint8_t type = typeOf(record.first);
    if (type == 0xF3) continue;
    if (type == 0xF6) {
      expected.emplace_back(record.first, std::string(8, '\0'));
      continue;
    }
    expected.push_back(record);
  }
  EXPECT_EQ(tableRecords(after, "T"), expected);
  EXPECT_EQ(tableRecords(after, "U"), tableRecords(before, "U"));
}

TEST_F(TableCopyTest, PackOfAClosedTableOpensAndClosesItAndShortensTheFile) {
  const std::string a = file("a.kst");
  makeTables(a, {{"T", 5}, {"U", 300, 200}});
  ASSERT_EQ(DeclaredFile(DeclaredFile::kTable, a + "\\!u").remove(), 0);
  const RecordList before = fileRecords(a);
  DeclaredFile block(DeclaredFile::kTable, a + "\\!t");
  block.declarePlainRecord(16);
  ASSERT_EQ(block.run(opPack), 0);
  EXPECT_EQ(fileRecords(a), before);
  // Closed again: others may open it for writing.
  DeclaredFile other(DeclaredFile::kTable, a + "\\!t");
  other.declarePlainRecord(16);
  EXPECT_EQ(other.open(0x12), 0);
  EXPECT_EQ(other.close(), 0);
  // An open table must be open for writing.
  ASSERT_EQ(block.open(0x20), 0);
  EXPECT_EQ(block.run(opPack), err::kAccessDenied);
  EXPECT_EQ(block.close(), 0);
}

// A disk that fills up at any write of a copy or a move between two files: a failed
// operation leaves the source as it was and the target as it was or with the whole
// copy (a move whose source could not be changed after its target was committed);
// a successful one is complete.
TEST_F(TableCopyTest, AFullDiskAtAnyWriteOfACopyOrMoveLosesNothing) {
  const std::string a = file("a.kst"), b = file("b.kst");
  const std::string a0 = file("a0.kst"), b0 = file("b0.kst");
  makeTables(a0, {{"T", 60, 40}, {"U", 3}});
  makeTables(b0, {{"X", 3}});
  const RecordList source = fileRecords(a0), target = fileRecords(b0);
  const auto table = contents(tableRecords(source, "T"));
  auto reset = [&] {
    std::filesystem::copy_file(a0, a, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(b0, b, std::filesystem::copy_options::overwrite_existing);
  };
  for (int32_t code : {int32_t(opCopy), int32_t(opRename)}) {
    SCOPED_TRACE(code == opCopy ? "COPY" : "RENAME");
    reset();
    uint64_t writes = 0;
    {
      platform::ScopedFaults counting(platform::FaultPlan{});
      ASSERT_EQ(copyOrRename(code, a + "\\!t", b + "\\!t", 40), 0);
      writes = platform::faultCounts().writes;
    }
    ASSERT_GT(writes, 2u);
    for (uint64_t k = 1; k <= writes; ++k) {
      SCOPED_TRACE("write " + std::to_string(k));
      reset();
      ErrorCode result = 0;
      {
        platform::ScopedFaults fullDisk({.failWrite = k, .failLaterWrites = true});
        result = copyOrRename(code, a + "\\!t", b + "\\!t", 40);
      }
      for (const std::string& path : {a, b}) {
        DataFile dataFile;  // the next writer completes or discards what the failure left
        ASSERT_EQ(testing_support::openForWrite(dataFile, path, 0x42), 0);
        destroyDataFile(dataFile);
      }
      const RecordList sourceAfter = fileRecords(a), targetAfter = fileRecords(b);
      const bool copied = contents(tableRecords(targetAfter, "T")) == table;
      EXPECT_TRUE(tableRecords(targetAfter, "X") == tableRecords(target, "X"));
      if (result != 0) {
        EXPECT_TRUE(sourceAfter == source);
        EXPECT_TRUE(copied || targetAfter == target);
      } else {
        EXPECT_TRUE(copied);
        EXPECT_TRUE(code == opCopy ? sourceAfter == source : tableNames(sourceAfter) == Names{"U"});
      }
    }
  }
}

// A crash after every write, flush and cut of a move between two files: the table is
// in one of them at least, whole.
TEST_F(TableCopyTest, ACrashAtAnyStepOfAMoveLeavesAtWorstBothCopies) {
  const std::string a = file("a.kst"), b = file("b.kst");
  const std::string a0 = file("a0.kst"), b0 = file("b0.kst");
  makeTables(a0, {{"T", 60, 40}, {"U", 3}});
  makeTables(b0, {{"X", 3}});
  const auto table = contents(tableRecords(fileRecords(a0), "T"));
  auto reset = [&] {
    std::filesystem::copy_file(a0, a, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(b0, b, std::filesystem::copy_options::overwrite_existing);
  };
  auto move = [&] {
    DeclaredFile block(DeclaredFile::kTable, a + "\\!t");
    block.declarePlainRecord(40);
    pushText(b + "\\!t");
    return block.run(opRename);
  };
  reset();
  uint64_t steps = 0;
  {
    platform::ScopedFaults counting(platform::FaultPlan{});
    ASSERT_EQ(move(), 0);
    steps = platform::faultCounts().steps;
  }
  ASSERT_GT(steps, 3u);
  for (uint64_t k = 1; k <= steps; ++k) {
    SCOPED_TRACE("step " + std::to_string(k));
    reset();
    const int status = testing_support::runInChild([&] {
      platform::ScopedFaults crash(platform::FaultPlan{.crashAfterStep = k});
      move();
      return 0;
    });
    EXPECT_EQ(status, platform::kFaultCrashExitCode);
    for (const std::string& path : {a, b}) {
      DataFile dataFile;  // the next writer completes or discards what the crash left
      ASSERT_EQ(testing_support::openForWrite(dataFile, path, 0x42), 0);
      destroyDataFile(dataFile);
    }
    const bool inSource = contents(tableRecords(fileRecords(a), "T")) == table;
    const bool inTarget = contents(tableRecords(fileRecords(b), "T")) == table;
    EXPECT_TRUE(inSource || inTarget);
    EXPECT_TRUE(inSource || tableRecords(fileRecords(a), "T").empty());
    EXPECT_TRUE(inTarget || tableRecords(fileRecords(b), "T").empty());
  }
}

}  // namespace
}  // namespace kestrand

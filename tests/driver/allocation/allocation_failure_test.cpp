// Every allocation of an operation failing in turn: the operation ends with 8 or a
// corruption report, gives back everything it took, leaves the data files in their
// last committed state, and the program goes on with them (after a CLOSE when the
// driver asks for one).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "driver/allocation/counting_allocator.h"
#include "filelayer/declarations.h"
#include "filelayer/error_codes.h"
#include "filelayer/error_state.h"
#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "records/record_test_support.h"
#include "records/table_check.h"
#include "store/key_space.h"

namespace kestrand {
namespace {

using testing_support::DeclaredFile;
using testing_support::FailingAllocation;
using testing_support::clipped;
using testing_support::fileBytes;
using testing_support::fileRecords;
using testing_support::liveAllocations;
using testing_support::PeopleTable;
using testing_support::RecordList;

// A table as the tests declare it: LONG ID, STRING(12) NAME; BYID unique, BYNAME with
// duplicates and NOCASE; a text memo of 400 characters.
class Orders {
 public:
  explicit Orders(const std::string& fullName) : table(DeclaredFile::kTable, fullName) {
    table.declareRecord(PeopleTable::declaration(), 16);
    byId = &table.addKey("BYID", 0, {1});
    byName = &table.addKey("BYNAME", kKeyDup | kKeyNoCase, {2});
    table.addMemo("TEXT", 400, 0);
  }

  void set(int32_t id, const std::string& name, const std::string& memo = "") {
    std::memcpy(table.buffer.data(), &id, 4);
    std::memset(table.buffer.data() + 4, ' ', 12);
    std::memcpy(table.buffer.data() + 4, name.data(), std::min<std::size_t>(name.size(), 12));
    if (table.context() == nullptr) return;
    std::vector<uint8_t>& text = table.context()->memos[0]->buffer;
    std::fill(text.begin(), text.end(), ' ');
    std::memcpy(text.data(), memo.data(), std::min(memo.size(), text.size()));
  }
  ErrorCode add(int32_t id, const std::string& name, const std::string& memo = "") {
    set(id, name, memo);
    return table.run(opAdd);
  }
  ErrorCode get(int32_t id) {
    set(id, "");
    return withKey(opGetFileKey, *byId);
  }
  ErrorCode withKey(int32_t code, KeyDeclaration& key) {
    clearError();
    table.callWithKey(code, key);
    return errorCode();
  }

  DeclaredFile table;
  KeyDeclaration* byId = nullptr;
  KeyDeclaration* byName = nullptr;
};

std::string memoText(int32_t id) { return std::string(150 + id * 10 % 200, char('a' + id % 26)); }
// Made before anything fails: the operations of a program step allocate nothing of the test's.
const std::string kBatchMemo = memoText(200);
const std::string kBothMemo = memoText(300);
const std::string kSplitMemo(400, 's');

// shop.kst: ORDERS (120 records on several pages, a memo for every other one) and OTHER
// (5 records);
// two.kst: ORDERS (3 records), the second file of a transaction.
void makeFiles(const std::filesystem::path& dir) {
  auto fill = [](const std::string& fullName, int32_t count) {
    Orders orders(fullName);
    ASSERT_EQ(orders.table.create(), 0);
    ASSERT_EQ(orders.table.open(), 0);
    for (int32_t id = 1; id <= count; ++id) {
      ASSERT_EQ(orders.add(id, "Name" + std::to_string(id % 7), id % 2 == 0 ? memoText(id) : ""), 0);
    }
    ASSERT_EQ(orders.table.close(), 0);
  };
  fill((dir / "shop.kst").string() + "\\!orders", 120);
  fill((dir / "shop.kst").string() + "\\!other", 5);
  fill((dir / "two.kst").string() + "\\!orders", 3);
}

// The blocks one case works with: ORDERS of shop.kst, and ORDERS of two.kst.
struct Scene {
  explicit Scene(const std::filesystem::path& dir)
      : dir(dir), orders((dir / "shop.kst").string() + "\\!orders"), second((dir / "two.kst").string() + "\\!orders") {}
  std::string inShop(const std::string& table) const { return (dir / "shop.kst").string() + "\\!" + table; }

  std::filesystem::path dir;
  Orders orders;
  Orders second;
};

struct AllocationCase {
  const char* name;
  std::function<void(Scene&)> prepare;         // before the allocations fail
  std::function<ErrorCode(Scene&)> operation;  // while they fail; stops at the first error
  // For a batch of operations: what the part before its last write leaves, which a
  // failure of that write may leave too (the writes before it stand on their own).
  std::function<ErrorCode(Scene&)> batchStart = nullptr;
  // Once, before the files are taken as the state to keep: work for the operation.
  std::function<void(Scene&)> setUp = nullptr;
  // The operation commits key by key: a failure may leave the keys before it built and
  // the rest marked for the next BUILD.
  bool keyByKey = false;
};

const AllocationCase kCases[] = {
    {"Add", [](Scene& s) { ASSERT_EQ(s.orders.table.open(), 0); s.orders.set(1000, "Zed", memoText(100)); },
     [](Scene& s) { return s.orders.table.run(opAdd); }},
    {"Put",
     [](Scene& s) {
       ASSERT_EQ(s.orders.table.open(), 0);
       ASSERT_EQ(s.orders.get(4), 0);
       s.orders.set(4, "Changed", memoText(9));
     },
     [](Scene& s) { return s.orders.table.run(opPut); }},
    {"Delete",
     [](Scene& s) {
       ASSERT_EQ(s.orders.table.open(), 0);
       ASSERT_EQ(s.orders.get(4), 0);
     },
     [](Scene& s) { return s.orders.table.run(opDelete); }},
    {"Append", [](Scene& s) { ASSERT_EQ(s.orders.table.open(), 0); s.orders.set(1001, "Appended", memoText(3)); },
     [](Scene& s) { return s.orders.table.run(opAppend); }},
    {"Get", [](Scene& s) { ASSERT_EQ(s.orders.table.open(), 0); s.orders.set(6, ""); },
     [](Scene& s) { return s.orders.withKey(opGetFileKey, *s.orders.byId); }},
    {"Next",
     [](Scene& s) {
       ASSERT_EQ(s.orders.table.open(), 0);
       ASSERT_EQ(s.orders.withKey(opSetKey, *s.orders.byName), 0);
     },
     [](Scene& s) {
       if (ErrorCode error = s.orders.table.run(opNext)) return error;
       return s.orders.table.run(opNext);
     }},
    {"Set", [](Scene& s) { ASSERT_EQ(s.orders.table.open(), 0); s.orders.set(0, "Name5"); },
     [](Scene& s) { return s.orders.withKey(opSetKeyKey, *s.orders.byName); }},
    {"Remove", [](Scene&) {}, [](Scene& s) { return s.orders.table.run(opRemove); }},
    {"Create", [](Scene& s) { s.orders.table.setName(s.inShop("fresh")); },
     [](Scene& s) { return s.orders.table.create(); }},
    {"Open", [](Scene&) {}, [](Scene& s) { return s.orders.table.open(); }},
    {"Empty", [](Scene& s) { ASSERT_EQ(s.orders.table.open(0x22), 0); },
     [](Scene& s) { return s.orders.table.run(opEmpty); }},
    {"Pack", [](Scene& s) { ASSERT_EQ(s.orders.table.open(0x22), 0); },
     [](Scene& s) { return s.orders.table.run(opPack); }, nullptr,
     [](Scene& s) {
       // Records added and deleted again leave free space at the end for PACK to cut.
       ASSERT_EQ(s.orders.table.open(0x22), 0);
       for (int32_t id = 400; id < 430; ++id) ASSERT_EQ(s.orders.add(id, "Gone", memoText(id)), 0);
       for (int32_t id = 400; id < 430; ++id) {
         ASSERT_EQ(s.orders.get(id), 0);
         ASSERT_EQ(s.orders.table.run(opDelete), 0);
       }
     }},
    {"Copy", [](Scene& s) { pushText((s.dir / "copy.kst").string() + "\\!orders"); },
     [](Scene& s) { return s.orders.table.run(opCopy); }},
    {"Rename", [](Scene& s) { pushText(s.inShop("renamed")); },
     [](Scene& s) { return s.orders.table.run(opRename); }},
    {"Build", [](Scene& s) { ASSERT_EQ(s.orders.table.open(0x22), 0); },
     [](Scene& s) { return s.orders.table.run(opBuildFile); }, nullptr,
     [](Scene& s) {
       // Appended records leave the keys for a BUILD to complete.
       ASSERT_EQ(s.orders.table.open(0x22), 0);
       for (int32_t id = 500; id < 510; ++id) {
         s.orders.set(id, "Appended", memoText(id));
         ASSERT_EQ(s.orders.table.run(opAppend), 0);
       }
     },
     true},
    {"StreamBatch", [](Scene& s) { ASSERT_EQ(s.orders.table.open(), 0); },
     [](Scene& s) {
       if (ErrorCode error = s.orders.table.run(opStream)) return error;
       if (ErrorCode error = s.orders.add(2000, "Batch", kBatchMemo)) return error;
       if (ErrorCode error = s.orders.add(2001, "Batch")) return error;
       return s.orders.table.run(opFlush);
     },
     [](Scene& s) {
       if (ErrorCode error = s.orders.table.run(opStream)) return error;
       if (ErrorCode error = s.orders.add(2000, "Batch", kBatchMemo)) return error;
       return s.orders.table.run(opFlush);
     }},
    {"LogoutCommitOverTwoFiles",
     [](Scene& s) {
       ASSERT_EQ(s.orders.table.open(), 0);
       ASSERT_EQ(s.second.table.open(), 0);
     },
     [](Scene& s) {
       ErrorCode result = s.orders.table.run(opLogout);
       if (result == 0) result = s.second.table.run(opLogout);
       if (result == 0) result = s.orders.add(300, "Both", kBothMemo);
       if (result == 0) result = s.second.add(301, "Both");
       if (result == 0) result = s.orders.table.run(opCommit);
       if (result == 0) result = s.second.table.run(opCommit);
       if (result != 0) {
         // The program gives the transaction up (what is left of it).
         s.orders.table.run(opRollback);
         s.second.table.run(opRollback);
       }
       return result;
     }},
    // Enough records to split pages of the data and of both keys, all or none of them.
    {"AddsThatSplitPagesInOneTransaction", [](Scene& s) { ASSERT_EQ(s.orders.table.open(), 0); },
     [](Scene& s) {
       ErrorCode result = s.orders.table.run(opLogout);
       for (int32_t id = 3000; result == 0 && id < 3060; ++id) result = s.orders.add(id, "Split", kSplitMemo);
       if (result == 0) result = s.orders.table.run(opCommit);
       if (result != 0) s.orders.table.run(opRollback);
       return result;
     }},
};

using Files = std::map<std::string, std::string>;  // data file name -> bytes

// The data files of the directory (the transaction control file is not one).
Files dataFiles(const std::filesystem::path& dir) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".kst") files[entry.path().filename().string()] = fileBytes(entry.path().string());
  }
  return files;
}

// The records of the data files of `files` as they are now on disk, but the transaction
// marker: it carries the id of the last commit over several files, taken from the clock.
std::map<std::string, RecordList> recordsOf(const std::filesystem::path& dir, const Files& files) {
  std::map<std::string, RecordList> records;
  for (const auto& [name, bytes] : files) {
    for (auto& record : fileRecords((dir / name).string())) {
      if (record.first != std::string(1, char(kTransactionMarkerKeyByte))) records[name].push_back(std::move(record));
    }
  }
  return records;
}

// The records but the key entries and the counters of the keys.
std::map<std::string, RecordList> withoutKeys(const std::map<std::string, RecordList>& files) {
  std::map<std::string, RecordList> out;
  for (const auto& [name, records] : files) {
    RecordList& kept = out[name];
    for (const auto& record : records) {
      const std::string& key = record.first;
      const bool keyEntry = key.size() > 4 && key[0] != '\xFE' && uint8_t(key[4]) <= kLastKeyEntryType;
      const bool keyCounters = key.size() > 5 && key[0] != '\xFE' && uint8_t(key[4]) == kCountersRecordType &&
                               uint8_t(key[5]) <= kLastKeyEntryType;
      if (!keyEntry && !keyCounters) kept.push_back(record);
    }
  }
  return out;
}

// Whether every problem the table check finds is a key marked for a BUILD to complete.
bool onlyKeysToBuild(const std::string& problems) {
  std::size_t start = 0;
  while (start < problems.size()) {
    const std::size_t end = problems.find('\n', start);
    const std::string line = problems.substr(start, end - start);
    if (line.find("(BUILD completes it)") == std::string::npos) return false;
    start = end + 1;
  }
  return true;
}

// What the table check finds wrong in a data file, one line each.
std::string tableProblems(const std::string& path) {
  const TablesCheck check = checkTables(path, "");
  std::string problems;
  for (const std::string& problem : check.problems) problems += problem + "\n";
  for (const TableCheck& table : check.tables) {
    for (const std::string& problem : table.problems) problems += problem + "\n";
  }
  return problems;
}

// Puts the directory back to `files` (and nothing else).
void restore(const std::filesystem::path& dir, const Files& files) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove(entry.path());
  for (const auto& [name, bytes] : files) testing_support::writeBytes((dir / name).string(), bytes);
}

// The program's end of the step: a transaction its failure left (a ROLLBACK that ran
// short of memory too) is given up now, then the tables close.
void closeAll(Scene& scene) {
  for (Orders* orders : {&scene.orders, &scene.second}) {
    orders->table.run(opRollback);
    orders->table.run(opClose);
  }
}

// The program goes on with the failed block: it opens a table of the file, adds a
// record and reads it.
void goOn(Orders& orders, const std::string& fullName) {
  orders.table.setName(fullName);
  ASSERT_EQ(orders.table.open(), 0) << clipped(errorText());
  EXPECT_EQ(orders.add(5000, "Later", memoText(5)), 0);
  EXPECT_EQ(orders.get(5000), 0);
  EXPECT_EQ(orders.table.close(), 0);
}

// Allocation numbers to fail: every one up to 2000; beyond that all of the first 50,
// then every `stride`-th, where the stride is the smallest prime that keeps the run to
// about 2000 more (none of these operations makes that many on these small files).
std::vector<uint64_t> failurePoints(uint64_t count) {
  std::vector<uint64_t> points;
  uint64_t stride = 1;
  if (count > 2000) {
    auto prime = [](uint64_t v) {
      for (uint64_t d = 2; d * d <= v; ++d)
        if (v % d == 0) return false;
      return true;
    };
    stride = (count - 50) / 2000 + 1;
    while (!prime(stride)) ++stride;
  }
  for (uint64_t n = 1; n <= count; n += n < 50 ? 1 : stride) points.push_back(n);
  if (points.back() != count) points.push_back(count);
  return points;
}

class AllocationFailureTest : public testing_support::TableTest,
                              public ::testing::WithParamInterface<AllocationCase> {
 protected:

  // With `memoryStaysShort` every allocation after the failed one fails too, until the
  // operation has ended: what the failure path itself allocates fails as well.
  void failEachAllocationInTurn(bool memoryStaysShort);
};

TEST_P(AllocationFailureTest, EveryFailedAllocationEndsTheOperationCleanly) { failEachAllocationInTurn(false); }

TEST_P(AllocationFailureTest, MemoryThatStaysShortEndsTheOperationCleanly) { failEachAllocationInTurn(true); }

void AllocationFailureTest::failEachAllocationInTurn(bool memoryStaysShort) {
  const AllocationCase& c = GetParam();
  const std::filesystem::path dir = dir_.path();
  makeFiles(dir);
  if (c.setUp) {
    Scene scene(dir);
    c.setUp(scene);
    closeAll(scene);
  }
  const Files before = dataFiles(dir);

  // Without failures: the allocations the operation makes, and what it leaves.
  uint64_t count = 0;
  auto outcome = [&](const std::function<ErrorCode(Scene&)>& operation) {
    restore(dir, before);
    {
      Scene scene(dir);
      c.prepare(scene);
      FailingAllocation counting(0);
      EXPECT_EQ(operation(scene), 0) << clipped(errorText());
      count = testing_support::countedAllocations();
      closeAll(scene);
    }
    return recordsOf(dir, dataFiles(dir));
  };
  const std::map<std::string, RecordList> batchStart = c.batchStart ? outcome(c.batchStart) : recordsOf(dir, before);
  const std::map<std::string, RecordList> after = outcome(c.operation);
  std::map<std::string, std::string> afterProblems;
  for (const auto& [name, bytes] : dataFiles(dir)) afterProblems[name] = tableProblems((dir / name).string());
  ASSERT_FALSE(HasFailure());

  uint64_t tried = 0;
  uint64_t memoryShortages = 0;
  uint64_t reports = 0;
  for (uint64_t n : failurePoints(count)) {
    SCOPED_TRACE(std::string(c.name) + ": allocation " + std::to_string(n) + " of " + std::to_string(count));
    restore(dir, before);
    const int64_t live = liveAllocations();
    {
      Scene scene(dir);
      c.prepare(scene);
      ASSERT_FALSE(HasFailure());
      ErrorCode result;
      {
        FailingAllocation failing(n, memoryStaysShort);
        result = c.operation(scene);
      }
      ++tried;
      if (result == err::kInsufficientMemory) {
        ++memoryShortages;
      } else if (result == err::kFileSystemError) {
        ++reports;
      } else {
        EXPECT_EQ(result, 0) << clipped(errorText());
      }
      closeAll(scene);

      const Files now = dataFiles(dir);
      const bool unchanged = now == before;
      if (result == 0) {
        EXPECT_TRUE(recordsOf(dir, now) == after);
      } else if (!unchanged) {
        // Only a commit that reached its commit point may leave the new state, whole
        // (or, in a batch, the state its writes before the failed one left).
        const std::map<std::string, RecordList> records = recordsOf(dir, now);
        bool halfBuilt = c.keyByKey && withoutKeys(records) == withoutKeys(after);
        for (const auto& [name, bytes] : now) halfBuilt = halfBuilt && onlyKeysToBuild(tableProblems((dir / name).string()));
        EXPECT_TRUE(records == after || records == batchStart || halfBuilt) << "neither the old nor the new state";
        // (APPEND leaves its keys for a BUILD to complete: the new state's own findings.)
        if (records == after) {
          for (const auto& [name, bytes] : now) EXPECT_EQ(tableProblems((dir / name).string()), afterProblems[name]);
        }
      }
      const bool ordersThere = unchanged || (std::string(c.name) != "Remove" && std::string(c.name) != "Rename");
      goOn(scene.orders, scene.inShop(ordersThere ? "orders" : "other"));
    }
    // (A failed expectation keeps its message: compare only while none has failed.)
    if (!HasFailure()) {
      EXPECT_EQ(liveAllocations(), live) << "allocations not given back";
    }
    if (HasFailure()) break;
  }
  std::printf("%s%s: %llu allocations, %llu failed in turn: %llu gave 8, %llu a corruption report\n", c.name,
              memoryStaysShort ? " (and every one after)" : "",
              static_cast<unsigned long long>(count), static_cast<unsigned long long>(tried),
              static_cast<unsigned long long>(memoryShortages), static_cast<unsigned long long>(reports));
}

using ContextCreationTest = testing_support::TableTest;

// The first operation of a block makes its context: short of memory there, the
// operation ends with 8, the details say memory, and the next operation makes it anew.
TEST_F(ContextCreationTest, AFailedAllocationWhileMakingTheContextSaysMemory) {
  makeFiles(dir_.path());
  Orders orders((dir_.path() / "shop.kst").string() + "\\!orders");
  setFileError("2277", "Possible data corruption in file");  // an earlier report's details
  {
    FailingAllocation failing(1);
    orders.table.call(opOpen, {0x42});
  }
  EXPECT_EQ(errorCode(), err::kInsufficientMemory);
  EXPECT_EQ(clipped(fileErrorCode()), "8");
  EXPECT_EQ(clipped(fileErrorText()), "Insufficient Memory");
  EXPECT_EQ(orders.table.context(), nullptr);
  ASSERT_EQ(orders.table.open(), 0);
  EXPECT_EQ(orders.get(3), 0);
  EXPECT_EQ(orders.table.close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Operations, AllocationFailureTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AllocationCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kestrand

// Small files in memory when the system has a memory file system.
int main(int argc, char** argv) {
  if (std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

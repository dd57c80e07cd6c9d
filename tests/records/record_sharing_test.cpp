// Two processes adding to one table at the same time: every record arrives once with a
// number of its own, and each key holds one entry per record, in order, with the
// counters to match. The processes' values interleave, so that both write into the
// same pages of every key.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "filelayer/declarations.h"
#include "filelayer/field_types.h"
#include "filelayer/operation_code.h"
#include "store/byte_coding.h"
#include "support/child_process.h"
#include "tables/table_test_support.h"

namespace kestrand {
namespace {

using testing_support::Child;
using testing_support::DeclaredFile;
using testing_support::field;
using testing_support::fileRecords;
using testing_support::Signal;
using testing_support::tableRecords;

constexpr uint32_t kRecordLength = 24;  // LONG ID, STRING(20) NAME
constexpr int kPerProcess = 300;
constexpr int kNames = 7;
constexpr auto kPause = std::chrono::milliseconds(2);

// The shared table as each process declares it: a unique key on ID, a DUP key on NAME.
struct SharedTable {
  explicit SharedTable(const std::string& path) : table(DeclaredFile::kTable, path + "\\!shared") {
    table.declareRecord({field(kTypeGroup, 0, kRecordLength, "REC", 2), field(kTypeLong, 0, 4, "ID"),
                         field(kTypeString, 4, 20, "NAME")},
                        kRecordLength);
    table.addKey("BYID", 0, {1});
    table.addKey("BYNAME", kKeyDup, {2});
  }
  DeclaredFile table;
};

// Process p adds the ids p, p + 2, p + 4, ... with names shared by both.
int32_t idOf(int process, int i) { return 2 * i + process; }
std::string nameOf(int32_t id) {
  std::string name = "name " + std::to_string(id % kNames);
  name.resize(20, ' ');
  return name;
}

uint32_t bigEndian(const std::string& bytes, std::size_t at) {
  return loadBe32(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

uint32_t littleEndian(const std::string& bytes, std::size_t at) {
  return loadLe32(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

// Whether the first process adds under STREAM (its commits come in batches, holding the
// file for writing in between).
class RecordSharingTest : public testing_support::TableTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RecordSharingTest, TwoProcessesAddToOneTableAtOnce) {
  const std::string path = file("shared.kst");
  {
    SharedTable created(path);
    ASSERT_EQ(created.table.create(), 0);
  }
  Signal ready;
  Signal go;
  auto adder = [&](int process) {
    return [&, process] {
      SharedTable shared(path);
      if (shared.table.open() != 0) return 1;
      if (process == 0 && GetParam() && shared.table.run(opStream) != 0) return 2;
      ready.notify();
      if (!go.wait()) return 3;
      for (int i = 0; i < kPerProcess; ++i) {
        const int32_t id = idOf(process, i);
        std::memcpy(shared.table.buffer.data(), &id, 4);
        std::memcpy(shared.table.buffer.data() + 4, nameOf(id).data(), 20);
        if (shared.table.run(opAdd) != 0) return 4;
        // A waiting writer looks again only every millisecond: without a pause the
        // process that just committed would take the file again at once, for long runs.
        std::this_thread::sleep_for(kPause);
      }
      return shared.table.close() == 0 ? 0 : 5;
    };
  };
  Child first(adder(0));
  Child second(adder(1));
  ASSERT_TRUE(ready.wait());
  ASSERT_TRUE(ready.wait());
  go.notify();
  go.notify();
  EXPECT_EQ(first.wait(), 0);
  EXPECT_EQ(second.wait(), 0);

  // The table's records, as the structural checker reads them from the settled file.
  std::map<uint32_t, std::string> data;  // by record number
  std::vector<std::vector<uint32_t>> entries(2);
  std::map<uint8_t, std::pair<uint32_t, uint32_t>> counters;
  for (const auto& [key, bytes] : tableRecords(fileRecords(path), "SHARED")) {
    if (key.size() < 5 || key[0] == '\xFE') continue;
    const uint8_t type = uint8_t(key[4]);
    if (type == 0xF3) data[bigEndian(key, 5)] = bytes;
    if (type == 0xF6) counters[uint8_t(key[5])] = {littleEndian(bytes, 0), littleEndian(bytes, 4)};
    if (type == 0) entries[0].push_back(bigEndian(bytes, 0));           // unique: the number is the data
    if (type == 1) entries[1].push_back(bigEndian(key, key.size() - 4));  // DUP: it ends the key
  }

  // Every id once, each record with the name of its id.
  ASSERT_EQ(data.size(), 2u * kPerProcess);
  std::map<int32_t, uint32_t> numberOfId;
  for (const auto& [number, image] : data) {
    int32_t id;
    std::memcpy(&id, image.data(), 4);
    EXPECT_TRUE(numberOfId.emplace(id, number).second) << "id " << id << " stored twice";
    EXPECT_EQ(image.substr(4), nameOf(id)) << "record " << number;
  }
  for (int process = 0; process < 2; ++process)
    for (int i = 0; i < kPerProcess; ++i) EXPECT_EQ(numberOfId.count(idOf(process, i)), 1u) << idOf(process, i);

  // Each key lists every record once, ids ascending, names by name and then number.
  std::vector<uint32_t> byId;
  for (const auto& [id, number] : numberOfId) byId.push_back(number);
  EXPECT_TRUE(entries[0] == byId) << "the ID key's entries differ from the records";
  std::vector<std::pair<std::string, uint32_t>> names;
  for (const auto& [number, image] : data) names.emplace_back(image.substr(4), number);
  std::sort(names.begin(), names.end());
  std::vector<uint32_t> byName;
  for (const auto& [name, number] : names) byName.push_back(number);
  EXPECT_TRUE(entries[1] == byName) << "the NAME key's entries differ from the records";

  using Words = std::pair<uint32_t, uint32_t>;
  EXPECT_EQ(counters[0xF3], Words(2 * kPerProcess, 0));
  EXPECT_EQ(counters[0], Words(2 * kPerProcess, 0));
  EXPECT_EQ(counters[1], Words(2 * kPerProcess, 0));
}

INSTANTIATE_TEST_SUITE_P(Commits, RecordSharingTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OneUnderStream" : "EachOperation"; });

}  // namespace
}  // namespace kestrand

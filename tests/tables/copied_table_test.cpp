// A table with keys, a text memo and a BLOB, copied to a new file and over a table of
// another file: the copy reads back record for record in record order and by each of
// its keys, every memo and BLOB with it, and numbers its records above the target's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "filelayer/declarations.h"
#include "filelayer/field_types.h"
#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "tables/table_test_support.h"

namespace kestrand {
namespace {

using testing_support::DeclaredFile;
using testing_support::field;

constexpr uint32_t kNotesSize = 1000;
constexpr intptr_t kBlobNumber = 2;

// LONG ID, STRING(12) NAME; unique by ID, by name with duplicates and without case, and
// unique by name descending then ID; a text memo and a BLOB.
class KeyedTable {
 public:
  explicit KeyedTable(const std::string& fullName) : table(DeclaredFile::kTable, fullName) {
    table.declareRecord(
        {field(kTypeGroup, 0, 16, "REC", 2), field(kTypeLong, 0, 4, "ID"), field(kTypeString, 4, 12, "NAME")}, 16);
    keys = {&table.addKey("BYID", 0, {1}), &table.addKey("BYNAME", kKeyDup | kKeyNoCase, {2}),
            &table.addKey("BYNAMEDOWN", 0, {-2, 1})};
    table.addMemo("NOTES", kNotesSize, 0);
    table.addMemo("PHOTO", 0, kMemoBlob);
  }

  struct Row {
    std::string image, notes, blob;
    bool operator==(const Row&) const = default;
  };

  ErrorCode add(int32_t id, const std::string& name, const std::string& notes, const std::string& blob) {
    std::memcpy(table.buffer.data(), &id, 4);
    std::memset(table.buffer.data() + 4, ' ', 12);
    std::memcpy(table.buffer.data() + 4, name.data(), name.size());
    uint8_t* memo = table.block.memos[0]->buffer;
    std::memset(memo, ' ', kNotesSize);
    std::memcpy(memo, notes.data(), notes.size());
    pushText("31929");  // Size: emptied, then filled
    pushText("0");
    table.call(opBlobGetProp, {kBlobNumber});
    if (!blob.empty()) {
      pushText(blob);
      table.call(opBlobTake, {kBlobNumber, 0, intptr_t(blob.size()) - 1});
    }
    return table.run(opAdd);
  }

  Row row() {
    Row out{std::string(table.buffer.begin(), table.buffer.end()),
            std::string(reinterpret_cast<const char*>(table.block.memos[0]->buffer), kNotesSize), ""};
    const intptr_t size = table.call(opBlobSize, {kBlobNumber});
    if (size > 0) {
      table.call(opBlobYield, {kBlobNumber, 0, size - 1});
      out.blob = popText();
    }
    return out;
  }

  // Every record in record order (no key) or in the order of one key, each with the
  // record number it was read from.
  std::vector<Row> scan(KeyDeclaration* key, std::vector<uint32_t>* numbers = nullptr) {
    if (key != nullptr) {
      table.callWithKey(opSetKey, *key);
    } else {
      table.call(opSetFile);
    }
    std::vector<Row> rows;
    while (table.run(opNext) == 0) {
      rows.push_back(row());
      if (numbers != nullptr) numbers->push_back(uint32_t(table.call(opPointerFile)));
    }
    return rows;
  }

  DeclaredFile table;
  std::vector<KeyDeclaration*> keys;
};

// What a program can see of the table: its records in every order and its counts.
struct Contents {
  std::vector<std::vector<KeyedTable::Row>> orders;
  std::vector<intptr_t> counts;
  bool operator==(const Contents&) const = default;
};

Contents contentsOf(const std::string& fullName) {
  KeyedTable keyed(fullName);
  Contents out;
  EXPECT_EQ(keyed.table.open(), 0) << fullName;
  out.orders.push_back(keyed.scan(nullptr));
  out.counts.push_back(keyed.table.call(opRecordsFile));
  for (KeyDeclaration* key : keyed.keys) {
    out.orders.push_back(keyed.scan(key));
    out.counts.push_back(keyed.table.callWithKey(opRecordsKey, *key));
  }
  EXPECT_EQ(keyed.table.close(), 0);
  return out;
}

std::string pattern(std::size_t length, int seed) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = char((seed * 31 + i * 7) & 0xFF);
  return bytes;
}

// The highest number of a data record in the file; 0 when there is no file.
uint32_t highestRecordNumber(const std::string& path) {
  uint32_t highest = 0;
  if (!testing_support::fileExists(path)) return highest;
  for (const auto& [key, data] : testing_support::fileRecords(path)) {
    if (key.size() != 9 || uint8_t(key[4]) != 0xF3) continue;
    highest = std::max(highest, uint32_t(uint8_t(key[5])) << 24 | uint32_t(uint8_t(key[6])) << 16 |
                                    uint32_t(uint8_t(key[7])) << 8 | uint8_t(key[8]));
  }
  return highest;
}

using CopiedTableTest = testing_support::TableTest;

TEST_F(CopiedTableTest, ACopyReadsBackEqualByEveryKeyWithItsMemosAndBlobs) {
  const std::string a = file("a.kst"), c = file("c.kst");
  {
    KeyedTable source(a + "\\!t");
    ASSERT_EQ(source.table.create(), 0);
    ASSERT_EQ(source.table.open(), 0);
    const char* names[] = {"ann", "Bob", "carl", "ANN", "bob", "dan"};
    for (int i = 0; i < 12; ++i) {
      // Memos empty, of one segment and of several; BLOBs empty, of exactly one
      // segment, and of several.
      const std::string notes(std::size_t(i * 137 % 700), char('a' + i));
      const std::string blob = pattern(i % 4 == 0 ? 0 : i == 5 ? 252 : std::size_t(i * 211 % 900), i);
      ASSERT_EQ(source.add((i * 7) % 12 + 1, names[i % 6], notes, blob), 0) << i;
    }
    ASSERT_EQ(source.table.close(), 0);
  }
  // The other file has issued many more numbers than the source, and holds an older
  // table of the name, declared otherwise, for a copy to replace.
  testing_support::makeTables(c, {{"T", 4}, {"X", 60}});
  const Contents original = contentsOf(a + "\\!t");
  ASSERT_EQ(original.orders.front().size(), 12u);

  struct Case {
    const char* what;
    int32_t code;
    std::string target;
  };
  const Case cases[] = {
      {"copied to a new file", opCopy, file("b.kst") + "\\!t"},
      {"copied over a table of another file", opCopy, c + "\\!t"},
      {"copied inside its own file", opCopy, a + "\\!copy"},
      {"moved to another file", opRename, c + "\\!moved"},
  };
  for (const Case& to : cases) {
    SCOPED_TRACE(to.what);
    const std::string targetPath = to.target.substr(0, to.target.rfind("\\!"));
    const uint32_t targetsHighest = highestRecordNumber(targetPath);
    {
      KeyedTable source(a + "\\!t");
      pushText(to.target);
      ASSERT_EQ(source.table.run(to.code), 0);
    }
    const Contents copy = contentsOf(to.target);
    EXPECT_EQ(copy.counts, original.counts);
    for (std::size_t order = 0; order < original.orders.size(); ++order) {
      EXPECT_EQ(copy.orders[order].size(), original.orders[order].size()) << "order " << order;
      EXPECT_TRUE(copy.orders[order] == original.orders[order]) << "order " << order;
    }
    if (to.code == opCopy) {
      EXPECT_TRUE(contentsOf(a + "\\!t") == original) << "the source stays";
    } else {
      EXPECT_EQ(KeyedTable(a + "\\!t").table.open(), err::kFileNotFound) << "the source is gone";
    }

    KeyedTable target(to.target);
    ASSERT_EQ(target.table.open(), 0);
    std::vector<uint32_t> numbers;
    target.scan(nullptr, &numbers);
    ASSERT_FALSE(numbers.empty());
    EXPECT_GT(*std::min_element(numbers.begin(), numbers.end()), targetsHighest);
    // The target's counter went up to the highest copied number: a record added now
    // is numbered above every copy.
    ASSERT_EQ(target.add(100, "new", "", ""), 0);
    EXPECT_GT(uint32_t(target.table.call(opPointerFile)), *std::max_element(numbers.begin(), numbers.end()));
    ASSERT_EQ(target.table.close(), 0);
  }
}

}  // namespace
}  // namespace kestrand

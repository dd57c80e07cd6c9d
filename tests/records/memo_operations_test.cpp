// Memos and BLOBs through the record operations: stored with ADD, loaded by reads,
// rewritten by PUT, compared under WATCH, left alone after NOMEMO, erased by DELETE.
#include <gtest/gtest.h>

#include <cstring>

#include "filelayer/declarations.h"
#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "platform/movable_memory.h"
#include "records/record_test_support.h"
#include "tables/table_state.h"

namespace kestrand {
namespace {

using testing_support::DeclaredFile;
using testing_support::fileRecords;
using testing_support::RecordList;

// Content lengths of the table's memo segments, by memo number, in key order.
std::vector<std::pair<int, std::size_t>> segments(const RecordList& records) {
  std::vector<std::pair<int, std::size_t>> out;
  for (const auto& [key, data] : records)
    if (key.size() == 12 && uint8_t(key[4]) == 0xFC) out.emplace_back(int(uint8_t(key[9])), data.size());
  return out;
}

class MemoOperationsTest : public testing_support::TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    table.declareRecord(testing_support::PeopleTable::declaration(), 16);
    table.addMemo("NOTES", 1000, 0);
    table.addMemo("PHOTO", 0, kMemoBlob);
    ASSERT_EQ(table.create(), 0);
    ASSERT_EQ(table.open(), 0);
  }

  MemoDeclaration& notes() { return *table.block.memos[0]; }
  void setNotes(const std::string& text) {
    std::memset(notes().buffer, ' ', 1000);
    std::memcpy(notes().buffer, text.data(), text.size());
  }
  std::string notesText() const {
    std::string text(reinterpret_cast<const char*>(table.block.memos[0]->buffer), 1000);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  void setBlobProperty(const std::string& property, const std::string& value) {
    pushText(property);
    pushText(value);
    table.call(opBlobGetProp, {1 + 1});  // the BLOB is the second memo
  }
  std::string blobProperty(const std::string& property) {
    pushText(property);
    table.call(opBlobSetProp, {2});
    return popText();
  }
  ErrorCode add(int32_t id, const std::string& text) {
    std::memcpy(table.buffer.data(), &id, 4);
    setNotes(text);
    return table.run(opAdd);
  }
  RecordNumber current() const { return tableStateOf(*table.context())->currentRecord; }
  ErrorCode get(const RecordNumber& number) {
    return table.run(opGetFilePtr, {std::intptr_t(nativeRecordNumber(number))});
  }
  RecordList records() {
    EXPECT_EQ(table.close(), 0);
    RecordList all = fileRecords(path);
    EXPECT_EQ(table.open(), 0);
    return all;
  }

  std::string path = file("memos.kst");
  DeclaredFile table{DeclaredFile::kTable, path + "\\!people"};
};

TEST_F(MemoOperationsTest, AMemoIsStoredWithoutItsTrailingSpacesAndReadBackWithThem) {
  ASSERT_EQ(add(1, std::string(300, 'm')), 0);
  const RecordNumber first = current();
  ASSERT_EQ(add(2, "second"), 0);
  EXPECT_EQ(segments(records()), (std::vector<std::pair<int, std::size_t>>{{0, 256}, {0, 44}, {0, 6}}));
  ASSERT_EQ(get(first), 0);
  EXPECT_EQ(notesText(), std::string(300, 'm'));
  EXPECT_EQ(notes().buffer[999], ' ');
}

TEST_F(MemoOperationsTest, PutRewritesTheMemoAndDeleteErasesIt) {
  ASSERT_EQ(add(1, std::string(600, 'a')), 0);
  setNotes("short");
  ASSERT_EQ(table.run(opPut), 0);  // the fixed part is unchanged: the memo is written all the same
  const RecordNumber number = current();
  EXPECT_EQ(segments(records()), (std::vector<std::pair<int, std::size_t>>{{0, 5}}));
  ASSERT_EQ(get(number), 0);
  ASSERT_EQ(table.run(opDelete), 0);
  EXPECT_TRUE(segments(records()).empty());
}

// NOMEMO leaves the buffers holding the last record's memo: neither a PUT nor a
// PUTfileptr onto another record may store it there.
TEST_F(MemoOperationsTest, AfterNoMemoNoPutWritesTheBuffersOfAnotherRecord) {
  ASSERT_EQ(add(1, "first"), 0);
  const RecordNumber first = current();
  ASSERT_EQ(add(2, "second"), 0);
  const RecordNumber second = current();
  const RecordList before = records();
  ASSERT_EQ(get(first), 0);  // the buffer now holds "first"
  ASSERT_EQ(table.run(opNoMemo), 0);
  ASSERT_EQ(get(second), 0);
  EXPECT_EQ(notesText(), "first");
  ASSERT_EQ(table.run(opPut), 0);
  ASSERT_EQ(table.run(opNoMemo), 0);
  ASSERT_EQ(get(second), 0);
  ASSERT_EQ(table.run(opPutFilePtr, {std::intptr_t(nativeRecordNumber(second))}), 0);
  EXPECT_TRUE(segments(records()) == segments(before));
  ASSERT_EQ(get(second), 0);
  EXPECT_EQ(notesText(), "second");
}

// Another table of the process shortens the memo of a record this one read under WATCH.
TEST_F(MemoOperationsTest, AWatchedPutSeesAMemoAnotherStationShortened) {
  ASSERT_EQ(add(1, std::string(600, 'w')), 0);
  const RecordNumber number = current();
  ASSERT_EQ(table.run(opWatch), 0);
  ASSERT_EQ(get(number), 0);

  DeclaredFile other(DeclaredFile::kTable, path + "\\!people");
  other.declareRecord(testing_support::PeopleTable::declaration(), 16);
  other.addMemo("NOTES", 1000, 0);
  other.addMemo("PHOTO", 0, kMemoBlob);
  ASSERT_EQ(other.open(), 0);
  ASSERT_EQ(other.run(opGetFilePtr, {std::intptr_t(nativeRecordNumber(number))}), 0);
  std::memset(other.block.memos[0]->buffer + 300, ' ', 700);
  ASSERT_EQ(other.run(opPut), 0);

  EXPECT_EQ(table.run(opPut), err::kRecordChangedByAnotherStation);
  ASSERT_EQ(get(number), 0);
  EXPECT_EQ(notesText(), std::string(300, 'w'));
}

TEST_F(MemoOperationsTest, ABlobIsSizedThroughItsPropertiesStoredAndEmptied) {
  setBlobProperty("31929", "257");
  EXPECT_EQ(blobProperty("31929"), "257");
  EXPECT_EQ(blobProperty("31899"), "1");  // touched by the property write
  const auto handle = platform::MemoryHandle(std::stoul(blobProperty("31894")));
  ASSERT_NE(handle, 0u);
  std::memset(platform::lockBlock(handle), 'b', 257);
  ASSERT_EQ(add(1, ""), 0);
  EXPECT_EQ(blobProperty("31899"), "0");  // the ADD ended the touch
  const RecordNumber number = current();
  EXPECT_EQ(segments(records()), (std::vector<std::pair<int, std::size_t>>{{1, 260}, {1, 1}}));

  setBlobProperty("31929", "0");
  ASSERT_EQ(get(number), 0);
  EXPECT_EQ(table.call(opBlobSize, {2}), 257);
  EXPECT_EQ(platform::lockBlock(platform::MemoryHandle(std::stoul(blobProperty("31894"))))[256], 'b');
  setBlobProperty("31929", "0");
  ASSERT_EQ(table.run(opPut), 0);
  EXPECT_TRUE(segments(records()).empty());
  EXPECT_EQ(table.call(opBlobSize, {1}), 0);  // not a BLOB: answers nothing
}

TEST_F(MemoOperationsTest, BlobBytesAreTakenAndYieldedByRange) {
  auto take = [&](intptr_t first, intptr_t last, const std::string& value) {
    clearError();
    pushText(value);
    table.call(opBlobTake, {2, first, last});
    return errorCode();
  };
  auto yield = [&](intptr_t first, intptr_t last) {
    table.call(opBlobYield, {2, first, last});
    return popText();
  };
  ASSERT_EQ(take(10, 19, "0123456789"), 0);  // into an empty BLOB
  EXPECT_EQ(blobProperty("31929"), "20");
  EXPECT_EQ(blobProperty("31899"), "0");  // taking does not touch
  EXPECT_EQ(yield(15, 25), "56789");      // cut to what exists
  EXPECT_EQ(yield(30, 40), "");
  EXPECT_EQ(yield(5, 4), "");
  EXPECT_EQ(blobProperty("31899"), "1");
  ASSERT_EQ(take(0, 3, "ab"), 0);         // padded to the range
  EXPECT_EQ(yield(0, 3), "ab  ");

  // A value yielded from the BLOB itself, taken where the BLOB must grow: the bytes
  // move while the value is still to be copied.
  table.call(opBlobYield, {2, 10, 19});
  ASSERT_EQ(take(5000, 5009, popText()), 0);
  EXPECT_EQ(yield(5000, 5009), "0123456789");

  for (auto [first, last] : {std::pair<intptr_t, intptr_t>{-1, 3}, {0, intptr_t{1} << 30}}) {
    EXPECT_EQ(take(first, last, "x"), err::kInsufficientMemory);
    EXPECT_EQ(blobProperty("31929"), "5010");
  }
}

}  // namespace
}  // namespace kestrand

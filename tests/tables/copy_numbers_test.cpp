// COPY renumbers the copied records above every number the target file has issued.
// Near the end of the number space that must neither set the target's counter below
// a number in use (the next ADD would collide with a copied record) nor run past the
// last number the counter may issue: then the COPY is refused and changes nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "filelayer/error_codes.h"
#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "records/table_check.h"
#include "store/commit.h"
#include "store/data_file_access.h"
#include "store/page_allocation.h"
#include "tables/data_file_registry.h"
#include "tables/table_test_support.h"

namespace kestrand {
namespace {

using testing_support::DeclaredFile;
using testing_support::fileBytes;
using testing_support::makeTables;

using CopyNumbersTest = testing_support::TableTest;

// Sets the file's number counter, as if it had issued numbers up to `last`.
void setCounter(const std::string& path, uint32_t last) {
  DataFileHandle file;
  ASSERT_EQ(file.acquire(path, "", 0x42), 0);
  beginWrite(*file);
  ASSERT_EQ(lockAndRefresh(*file, true), 0);
  setLastNumber(*file, {uint8_t(last >> 24), uint8_t(last >> 16), uint8_t(last >> 8), uint8_t(last)});
  file->setModified(true);
  ASSERT_FALSE(commit(*file));
}

ErrorCode copy(const std::string& from, const std::string& to) {
  DeclaredFile source(DeclaredFile::kTable, from);
  pushText(to);
  return source.run(opCopy);
}

TEST_F(CopyNumbersTest, CopiesNumberedPastTheSignedRangeKeepTheCounterAboveThem) {
  const std::string a = file("a.kst");
  const std::string b = file("b.kst");
  makeTables(a, {{"T", 6}});
  makeTables(b, {{"X", 1}});
  setCounter(b, 0x7FFFFFFC);
  ASSERT_EQ(copy(a + "\\!t", b + "\\!t"), 0);

  DeclaredFile copied(DeclaredFile::kTable, b + "\\!t");
  ASSERT_EQ(copied.open(), 0);
  for (int32_t id = 100; id < 110; ++id) {
    std::memcpy(copied.buffer.data(), &id, 4);
    EXPECT_EQ(copied.run(opAdd), 0) << "ADD " << id << " after the copy";
  }
  ASSERT_EQ(copied.close(), 0);
  const TablesCheck check = checkTables(b, "");
  EXPECT_TRUE(check.sound());
}

TEST_F(CopyNumbersTest, ACopyThatWouldRunPastTheLastNumberIsRefusedAndChangesNothing) {
  const std::string a = file("a.kst");
  const std::string b = file("b.kst");
  makeTables(a, {{"T", 6}});
  makeTables(b, {{"X", 1}});
  setCounter(b, 0xFDFFFFF8);
  const std::string before = fileBytes(b);
  EXPECT_EQ(copy(a + "\\!t", b + "\\!t"), err::kFileSystemError);
  EXPECT_TRUE(fileBytes(b) == before);

  // The file still issues its last numbers.
  DeclaredFile x(DeclaredFile::kTable, b + "\\!x");
  ASSERT_EQ(x.open(), 0);
  EXPECT_EQ(x.run(opAdd), 0);
  ASSERT_EQ(x.close(), 0);
}

}  // namespace
}  // namespace kestrand

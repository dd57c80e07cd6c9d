// PACK of a closed table opens its data file denying others writing: while another
// process has the file open for writing that open is refused, and PACK changes nothing.
#include <gtest/gtest.h>

#include "filelayer/error_codes.h"
#include "filelayer/operation_code.h"
#include "support/child_process.h"
#include "tables/table_test_support.h"

namespace kestrand {
namespace {

using testing_support::Child;
using testing_support::DeclaredFile;
using testing_support::Signal;

using SharedPackTest = testing_support::TableTest;

TEST_F(SharedPackTest, PackIsRefusedWhileAnotherProcessWritesTheFile) {
  const std::string path = file("shared.kst");
  testing_support::makeTables(path, {{"A", 5}, {"B", 5}});
  Signal opened;
  Signal done;
  Child writer([&] {
    DeclaredFile a(DeclaredFile::kTable, path + "\\!a");
    if (a.open() != 0) return 1;
    opened.notify();
    done.wait();
    return a.close() == 0 ? 0 : 2;
  });
  ASSERT_TRUE(opened.wait());
  {
    DeclaredFile b(DeclaredFile::kTable, path + "\\!b");
    EXPECT_EQ(b.run(opPack), err::kAccessDenied);
  }
  done.notify();
  EXPECT_EQ(writer.wait(), 0);
  DeclaredFile b(DeclaredFile::kTable, path + "\\!b");
  EXPECT_EQ(b.run(opPack), 0) << "alone, the pack goes through";
}

}  // namespace
}  // namespace kestrand

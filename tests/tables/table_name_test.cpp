/*
 * Checks how a name of the form "file\!table" is split into a completed absolute file path and an
 * upper-cased table name, how the canonical full name is rebuilt from the parts, how
 * completeFilePath resolves ".", ".." and symbolic links, and where the length limits lie. The
 * fixture moves the process into a temporary directory in SetUp and back in TearDown, so relative
 * names resolve inside it and cwd_ holds the expected prefix.
 */
#include "tables/table_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "support/temp_dir.h"

namespace kestrand {
namespace {

// Runs the test body with the temporary directory as the current directory.
class TableNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    // Read back after the change, so the expected paths spell the directory the same way the code
    // under test gets it from the process.
    cwd_ = std::filesystem::current_path().string();
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  // Built before SetUp runs, so its path is already there to change into.
  testing_support::TempDir dir_;
  std::filesystem::path previous_;
  std::string cwd_;
};

TEST_F(TableNameTest, SplitsPathAndUpperCasedTable) {
  std::filesystem::create_directory(dir_.path() / "sub");  // ".." leaves only a directory that is there
  struct Case {
    std::string full;
    std::string path;
    std::string table;
    std::string canonical;
  };
  // Examples: "sales" has no separator and no extension, so ".KST" is appended, the table is
  // UNNAMED and the canonical name leaves it out. In "x\!t\!u" everything after the file is one
  // table name, upper-cased as a whole. A trailing dot in "x." counts as an extension, so nothing
  // is appended. An explicit lower-case "unnamed" is left out of the canonical name as well.
  const std::vector<Case> cases = {
      {"/data/a.kst\\!orders", "/data/a.kst", "ORDERS", "/data/a.kst\\!ORDERS"},
      {"sales", cwd_ + "/sales.KST", "UNNAMED", cwd_ + "/sales.KST"},
      {"sub/../x\\!t\\!u", cwd_ + "/x.KST", "T\\!U", cwd_ + "/x.KST\\!T\\!U"},
      {"/d/x.kst\\!", "/d/x.kst", "", "/d/x.kst\\!"},
      {"/d/x.\\!t", "/d/x.", "T", "/d/x.\\!T"},
      {"./y.dat\\!unnamed", cwd_ + "/y.dat", "UNNAMED", cwd_ + "/y.dat"},
  };
  for (const Case& c : cases) {
    TableName name;
    ASSERT_EQ(splitTableName(c.full, name), 0) << c.full;
    EXPECT_EQ(name.path, c.path) << c.full;
    EXPECT_EQ(name.tableName, c.table) << c.full;
    EXPECT_EQ(canonicalFullName(name), c.canonical) << c.full;
  }
}

TEST_F(TableNameTest, DirectoryWhoseNameBeginsWithBangDoesNotSplit) {
  // Directories "a" and "a\!b": the text before the first "\!" is a directory.
  std::filesystem::create_directories(dir_.path() / "a");
  std::filesystem::create_directories(dir_.path() / "a\\!b");
  TableName name;
  // Although "a" exists as a directory, the split falls after x.kst and not at the first
  // separator.
  ASSERT_EQ(splitTableName(cwd_ + "/a\\!b/x.kst\\!T", name), 0);
  EXPECT_EQ(name.path, cwd_ + "/a\\!b/x.kst");
  EXPECT_EQ(name.tableName, "T");
}

TEST_F(TableNameTest, DotDotAfterASymbolicLinkLeadsToTheParentOfItsTarget) {
  std::filesystem::create_directories(dir_.path() / "elsewhere/dir");
  std::filesystem::create_directory_symlink("elsewhere/dir", dir_.path() / "link");
  std::string out;
  // The ".." applies to the link's target elsewhere/dir and gives elsewhere, not the current
  // directory; the name without an extension gets ".KST".
  ASSERT_EQ(completeFilePath("link/../shop", ".KST", out), 0);
  EXPECT_EQ(out, cwd_ + "/elsewhere/shop.KST");
  // The "." step is dropped, and the existing ".kst" is kept as given.
  ASSERT_EQ(completeFilePath(cwd_ + "/link/./../x.kst", ".KST", out), 0);
  EXPECT_EQ(out, cwd_ + "/elsewhere/x.kst");
}

TEST_F(TableNameTest, TooLongIsInvalidFilename) {
  TableName name;
  // A slash plus kMaxPathLength letters is already one over the path limit.
  EXPECT_EQ(splitTableName("/" + std::string(kMaxPathLength, 'x') + "\\!t", name), err::kInvalidFilename);
  EXPECT_EQ(splitTableName("/d/x.kst\\!" + std::string(kMaxTableNameLength + 1, 't'), name), err::kInvalidFilename);
  // The table name limit is inclusive: exactly kMaxTableNameLength letters are accepted and come
  // back upper-cased.
  ASSERT_EQ(splitTableName("/d/x.kst\\!" + std::string(kMaxTableNameLength, 't'), name), 0);
  EXPECT_EQ(name.tableName, std::string(kMaxTableNameLength, 'T'));
  std::string out;
  EXPECT_EQ(completeFilePath("/" + std::string(kMaxPathLength - 4, 'y'), ".KST", out), err::kInvalidFilename);  // one over after completion
  // One letter fewer: 1 + (kMaxPathLength - 5) + 4 equals kMaxPathLength, the longest path
  // accepted.
  ASSERT_EQ(completeFilePath("/" + std::string(kMaxPathLength - 5, 'y'), ".KST", out), 0);
  EXPECT_EQ(out.size(), kMaxPathLength);
}

}  // namespace
}  // namespace kestrand

// REMOVE through the real prunex process: what the user sees, and what is left of the
// file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "app/expected_boxes.h"
#include "app/target_file.h"
#include "support/child_process.h"
#include "tables/table_name.h"
#include "tables/table_test_support.h"

namespace kestrand {
namespace {

using testing_support::fileBytes;
using testing_support::fileExists;
using testing_support::fileRecords;
using testing_support::makeTables;
using testing_support::RecordList;
using testing_support::runProgram;
using testing_support::tableNames;
using testing_support::tableRecords;

using PrunexRemovalTest = testing_support::TableTest;

// Runs the built prunex binary as a child process with these arguments and gathers its exit code,
// standard output and standard error into a ProcessResult.
testing_support::ProcessResult prunex(const std::vector<std::string>& args) { return runProgram(PRUNEX_PATH, args); }

// The success report is exactly "Success" and then "Removed: " with the name as prunex shows it,
// on standard output, with nothing on standard error.
void expectRemoved(const testing_support::ProcessResult& result, const std::string& shownName) {
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "Success\nRemoved: " + shownName + "\n");
  EXPECT_EQ(result.err, "");
}

// A refusal also exits with 0. Only the error box on standard error tells it apart from a success,
// so the test checks that standard output is empty.
void expectError(const testing_support::ProcessResult& result, const std::string& text) {
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, expected::errorBox(text));
}

// A new data file's path of exactly `length` characters below `root`, through
// directories of 200 characters so that every component is a legal name.
std::string pathOfLength(const std::string& root, std::size_t length) {
  // Each pass adds "/" and 200 characters while more than 222 characters remain, which is room for
  // another directory and a name of at least 20. For example, a 50-character root and length 1000
  // give four directories (950→749→548→347→146 remaining) and a 145-character name, of which 141
  // are 's' before ".kst". The subtractions are unsigned, so length must be at least the root's
  // size plus five.
  std::string directory = root;
  while (length - directory.size() > 1 + 200 + 1 + 20) directory += "/" + std::string(200, 'd');
  // The directories must exist before makeTables can create the file at the returned path.
  std::filesystem::create_directories(directory);
  const std::size_t nameLength = length - directory.size() - 1;
  return directory + "/" + std::string(nameLength - 4, 's') + ".kst";
}

TEST_F(PrunexRemovalTest, RemovesOneOfThreeTables) {
  const std::string path = file("shop.kst");
  makeTables(path, {{"CUSTOMERS", 40}, {"PRODUCTS", 30}, {"ORDERS", 600, 60}});
  const RecordList before = fileRecords(path);
  const auto sizeBefore = std::filesystem::file_size(path);

  // The table is named in lower case and found as ORDERS. The shown name keeps the case the user
  // typed, joined to the path by "\\!".
  expectRemoved(prunex({path, "orders"}), path + "\\!orders");

  const RecordList after = fileRecords(path);
  EXPECT_EQ(tableNames(after), (std::vector<std::string>{"CUSTOMERS", "PRODUCTS"}));
  EXPECT_EQ(tableRecords(after, "CUSTOMERS"), tableRecords(before, "CUSTOMERS"));
  EXPECT_EQ(tableRecords(after, "PRODUCTS"), tableRecords(before, "PRODUCTS"));
  // Only ORDERS' records are gone, counted against the full record list taken before the removal.
  EXPECT_EQ(after.size(), before.size() - tableRecords(before, "ORDERS").size());
  EXPECT_LT(std::filesystem::file_size(path), sizeBefore / 2);  // its pages were at the end

  // Opening through the driver confirms the removal: the removed table is no longer found, and a
  // kept table still opens with 0.
  testing_support::DeclaredFile orders(testing_support::DeclaredFile::kTable, path + "\\!orders");
  EXPECT_EQ(orders.open(), err::kFileNotFound);
  testing_support::DeclaredFile customers(testing_support::DeclaredFile::kTable, path + "\\!customers");
  EXPECT_EQ(customers.open(), 0);
}

TEST_F(PrunexRemovalTest, TheLastTableTakesTheFileWithIt) {
  const std::string path = file("one.kst");
  makeTables(path, {{"ONLY", 20}});
  // Given without its extension, the file is still found as one.kst. The shown name is the
  // argument as typed.
  expectRemoved(prunex({file("one"), "Only"}), file("one") + "\\!Only");
  EXPECT_FALSE(fileExists(path));
}

TEST_F(PrunexRemovalTest, RemovingTwiceFindsNothingTheSecondTime) {
  const std::string path = file("shop.kst");
  makeTables(path, {{"A", 5}, {"B", 5}});
  expectRemoved(prunex({path, "b"}), path + "\\!b");
  // The bytes after the first removal are the reference, so the failed second removal must not
  // write at all.
  const std::string between = fileBytes(path);
  expectError(prunex({path, "b"}), "File Not Found");
  EXPECT_EQ(fileBytes(path), between);
}

TEST_F(PrunexRemovalTest, PasswordsMustOpenTheHeader) {
  const std::string vault = file("vault.kst");
  const std::string plain = file("plain.kst");
  makeTables(vault, {{"A", 5}, {"B", 5}}, "s3cret");
  makeTables(plain, {{"A", 5}, {"B", 5}});
  struct Case {
    std::string path;
    std::vector<std::string> password;
  };
  // A wrong password, no password, a password differing only in case, and a password for a file
  // that has none are each refused with the same box.
  const std::vector<Case> cases = {{vault, {"wrong"}}, {vault, {}}, {vault, {"S3CRET"}}, {plain, {"s3cret"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.password.empty() ? "" : " " + c.password[0]));
    const std::string before = fileBytes(c.path);
    std::vector<std::string> args = {c.path, "a"};
    // The password is an optional third argument, added only when the case has one.
    args.insert(args.end(), c.password.begin(), c.password.end());
    expectError(prunex(args), "Invalid Data File");
    EXPECT_EQ(fileBytes(c.path), before);
  }
  expectRemoved(prunex({vault, "a", "s3cret"}), vault + "\\!a");
  // The encrypted file can only be read back with its password. Only B is left.
  EXPECT_EQ(tableNames(fileRecords(vault, "s3cret")), std::vector<std::string>{"B"});
}

TEST_F(PrunexRemovalTest, ThroughASymbolicLinkTheFileIsTheOneTheSystemOpens) {
  // here/link -> ../elsewhere/dir, so link/../shop.kst is elsewhere/shop.kst;
  // here/alias.kst -> ../elsewhere/shop.kst keeps its own name.
  namespace fs = std::filesystem;
  // Expected shown names are built from the canonical root, so they compare equal to the resolved
  // paths prunex prints.
  const std::string root = fs::canonical(dir_.path()).string();
  fs::create_directories(root + "/here");
  fs::create_directories(root + "/elsewhere/dir");
  fs::create_directory_symlink("../elsewhere/dir", root + "/here/link");
  fs::create_symlink("../elsewhere/shop.kst", root + "/here/alias.kst");
  const std::string here = root + "/here/shop.kst";
  const std::string elsewhere = root + "/elsewhere/shop.kst";
  makeTables(here, {{"CUSTOMERS", 5}, {"ORDERS", 5}});
  makeTables(elsewhere, {{"CUSTOMERS", 5}, {"ORDERS", 5}, {"PRODUCTS", 5}});
  const std::string hereBefore = fileBytes(here);

  // The system resolves link before "..", so the argument names elsewhere/shop.kst, not
  // here/shop.kst. The shown name is that resolved full path.
  expectRemoved(runProgram(PRUNEX_PATH, {"link/../shop.kst", "orders"}, root + "/here"), elsewhere + "\\!orders");
  EXPECT_EQ(tableNames(fileRecords(elsewhere)), (std::vector<std::string>{"CUSTOMERS", "PRODUCTS"}));

  // Through the file symlink, the shown name keeps the link's own path, while the table is removed
  // from the file it points to.
  expectRemoved(runProgram(PRUNEX_PATH, {"alias.kst", "customers"}, root + "/here"),
                root + "/here/alias.kst\\!customers");
  EXPECT_EQ(tableNames(fileRecords(elsewhere)), std::vector<std::string>{"PRODUCTS"});
  // The link stays a link, so the rewrite went into its target and did not replace the link with a
  // new file.
  EXPECT_TRUE(fs::is_symlink(root + "/here/alias.kst"));
  EXPECT_EQ(fileBytes(here), hereBefore);
}

TEST_F(PrunexRemovalTest, AWildcardThatMatchesSeveralFilesTouchesNone) {
  const std::string root = std::filesystem::canonical(dir_.path()).string();
  makeTables(root + "/a.kst", {{"CUSTOMERS", 5}, {"ORDERS", 5}});
  makeTables(root + "/b.kst", {{"CUSTOMERS", 5}, {"ORDERS", 5}});
  const std::string a = fileBytes(root + "/a.kst");
  const std::string b = fileBytes(root + "/b.kst");

  // A pattern that matches two files is refused before either file is opened for change.
  expectError(runProgram(PRUNEX_PATH, {"*.kst", "customers"}, root), "Invalid Filename");
  EXPECT_EQ(fileBytes(root + "/a.kst"), a);
  EXPECT_EQ(fileBytes(root + "/b.kst"), b);

  // A pattern that matches a single file is used, and the shown name is the file's full name.
  expectRemoved(runProgram(PRUNEX_PATH, {"b*", "customers"}, root), root + "/b.kst\\!customers");
  EXPECT_EQ(tableNames(fileRecords(root + "/b.kst")), std::vector<std::string>{"ORDERS"});
  EXPECT_EQ(fileBytes(root + "/a.kst"), a);
}

TEST_F(PrunexRemovalTest, LongPathsRemoveExactlyTheNamedTable) {
  // A full name cut to 260 characters asks for another table: at 258 "customers"
  // becomes the empty name, at 252 ORDERSX becomes ORDERS; longer paths find nothing.
  for (std::size_t length : {240, 252, 258, 259, 300, 1000}) {
    SCOPED_TRACE(length);
    const std::string path = pathOfLength(file(std::to_string(length)), length);
    // The boundaries named in the comment above hold only if the path has exactly this length.
    ASSERT_EQ(path.size(), length);
    // The tables "", "C" and "ORDERS" are decoys that a name cut short could hit. The check at the
    // end shows none of them was touched.
    makeTables(path, {{"", 3}, {"C", 4}, {"CUSTOMERS", 5}, {"ORDERS", 6}, {"ORDERSX", 7}});
    const RecordList before = fileRecords(path);

    expectRemoved(prunex({path, "customers"}), path + "\\!customers");
    expectRemoved(prunex({path, "ORDERSX"}), path + "\\!ORDERSX");

    const RecordList after = fileRecords(path);
    EXPECT_EQ(tableNames(after), (std::vector<std::string>{"", "C", "ORDERS"}));
    for (const char* kept : {"", "C", "ORDERS"}) EXPECT_EQ(tableRecords(after, kept), tableRecords(before, kept));
  }
}

TEST_F(PrunexRemovalTest, ATableNameTooLongToStoreIsRefusedWhole) {
  const std::string path = file("shop.kst");
  // A name of exactly the maximum length can be stored, so it serves as the boundary case.
  const std::string longest(kMaxTableNameLength, 'L');
  makeTables(path, {{"A", 3}, {longest, 3}});
  const std::string before = fileBytes(path);
  // Too long for a data file; too long even for the front end's name variable.
  for (std::size_t length : {kMaxTableNameLength + 1, kTargetNameLength}) {
    SCOPED_TRACE(length);
    // Each overlong name is refused as a filename with the file unchanged, even where it would
    // still fit the front end.
    expectError(prunex({path, std::string(length, 'l')}), "Invalid Filename");
    EXPECT_EQ(fileBytes(path), before);
  }
  // The lower-case name at the maximum length matches the stored upper-case one, so only the
  // longest name itself was too long.
  expectRemoved(prunex({path, std::string(kMaxTableNameLength, 'l')}), path + "\\!" + std::string(kMaxTableNameLength, 'l'));
  EXPECT_EQ(tableNames(fileRecords(path)), std::vector<std::string>{"A"});
}

TEST_F(PrunexRemovalTest, ADataFileBeyondTheLongestFullPathIsRefused) {
  // prunex starts in a directory about 2850 characters deep and is given the file
  // relative to it, about 1400 further down: its full path is longer than the
  // system opens. Only a child working in the deep directory can place the file.
  std::string start = dir_.path().string();
  // The fourteen 201-character components put start about 2850 characters deep.
  for (int i = 0; i < 14; ++i) start += "/" + std::string(200, 'd');
  std::filesystem::create_directories(start);
  std::string below;
  // Seven 201-character components plus "shop.kst" make the relative name 1415 characters long.
  for (int i = 0; i < 7; ++i) below += std::string(200, 'e') + "/";
  const std::string relative = below + "shop.kst";
  ASSERT_GT(start.size() + 1 + relative.size(), platform::kMaxFullPath);

  const std::string made = file("shop.kst");
  makeTables(made, {{"A", 3}, {"B", 3}});
  const std::string before = fileBytes(made);
  // Each body runs in a child whose working directory is start, so every path it uses stays
  // relative and short. The child gives 1 if the chdir fails and 0 after the body.
  auto inStart = [&](const std::function<void()>& body) {
    return testing_support::runInChild([&] {
      if (::chdir(start.c_str()) != 0) return 1;
      body();
      return 0;
    });
  };
  ASSERT_EQ(inStart([&] {
              std::filesystem::create_directories(below);
              // The file made at a short path is moved into the deep place through its relative
              // name.
              std::filesystem::rename(made, relative);
            }),
            0);

  // prunex is started in start with the relative name and must refuse it before changing anything.
  expectError(runProgram(PRUNEX_PATH, {relative, "a"}, start), "Invalid Filename");

  // Back out of the depth, where it can be read and removed with the test's directory.
  ASSERT_EQ(inStart([&] {
              std::filesystem::rename(relative, made);
              // Removing the first 'e' directory takes the whole deep chain below start with it.
              std::filesystem::remove_all(below.substr(0, 200));
            }),
            0);
  EXPECT_EQ(fileBytes(made), before);
}

TEST_F(PrunexRemovalTest, ACommaSeparatesOnlyInAPlainArgument) {
  const std::string directory = file("q1,q2");
  std::filesystem::create_directory(directory);
  const std::string path = directory + "/shop.kst";
  makeTables(path, {{"A", 3}, {"B", 3}, {"C", 3}});

  // With the table as its own argument, the comma in the directory name is just part of the path.
  expectRemoved(prunex({path, "a"}), path + "\\!a");  // the comma belongs to the path
  const std::string before = fileBytes(path);
  // A single argument holding a path with directories and ",b" is not taken as file and table.
  // prunex prints its usage box and the file stays as it was.
  EXPECT_EQ(prunex({path + ",b"}).err, expected::kUsageBox);
  EXPECT_EQ(fileBytes(path), before);
  // A bare file name with ",b", in a working directory, is split into file and table b. The shown
  // name is the canonical directory joined with the file name.
  expectRemoved(runProgram(PRUNEX_PATH, {"shop.kst,b"}, directory),
                std::filesystem::canonical(directory).string() + "/shop.kst\\!b");
  EXPECT_EQ(tableNames(fileRecords(path)), std::vector<std::string>{"C"});
}

TEST_F(PrunexRemovalTest, WhatIsNoDataFileIsLeftAsItWas) {
  std::filesystem::create_directory(file("folder.kst"));
  std::ofstream(file("empty.kst")).close();
  ASSERT_TRUE(testing_support::makeSocket(file("socket.kst")));
  // Bytes that are not a data file, in a file with the data file extension.
  std::ofstream(file("noise.kst"), std::ios::binary) << std::string(4096, '\x5A') + "kEsT";
  makeTables(file("cut.kst"), {{"A", 300}, {"B", 300}});
  // The file is cut to half its length, so its data runs past the end of the file.
  std::filesystem::resize_file(file("cut.kst"), std::filesystem::file_size(file("cut.kst")) / 2);
  struct Case {
    std::string name;
    std::string box;
  };
  // A directory and an empty file count as not found, and a socket as access denied. The noise is
  // an invalid data file, and the cut file gives a file system error.
  const std::vector<Case> cases = {{"missing.kst", "File Not Found"},
                                   {"folder.kst", "File Not Found"},
                                   {"socket.kst", "Access Denied"},
                                   {"empty.kst", "File Not Found"},
                                   {"noise.kst", "Invalid Data File"},
                                   {"cut.kst", "File System Error"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file(c.name);
    // The same checks cover missing.kst, which must not be created by the attempt.
    const bool existed = fileExists(path);
    const std::string before = fileBytes(path);
    expectError(prunex({path, "a"}), c.box);
    EXPECT_EQ(fileExists(path), existed);
    EXPECT_EQ(fileBytes(path), before);
  }
  // The directory is still a directory, neither removed nor replaced.
  EXPECT_TRUE(std::filesystem::is_directory(file("folder.kst")));
}

}  // namespace
}  // namespace kestrand

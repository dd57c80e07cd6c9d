// The operations that write, each over the same small prepared files, for the tests that
// interrupt or fail them at every call: file A holds PEOPLE and NOTES, file B holds
// PEOPLE and LOOSE (whose last records were APPENDed: its keys wait for a BUILD or
// PACK), every table the same record (LONG ID, STRING(12) NAME) with a unique key on ID,
// a key with duplicates on NAME, a text memo and a BLOB. And a dump of what a program
// can see of the files, to compare a state with the one before and after an operation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filelayer/error_state.h"
#include "support/declared_file.h"

namespace kestrand::testing_support {

// A fresh directory on /dev/shm when the system has one (a flush costs nothing there),
// otherwise in the temporary directory; removed with its contents.
class MatrixDir {
 public:
  MatrixDir();
  ~MatrixDir();
  MatrixDir(const MatrixDir&) = delete;
  MatrixDir& operator=(const MatrixDir&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Every file of a directory by name (the data files and what lies beside them, such as
// a transaction control file); and the directory put back to such a snapshot.
using DirSnapshot = std::map<std::string, std::string>;
DirSnapshot snapshotDir(const std::filesystem::path& dir);
void restoreDir(const std::filesystem::path& dir, const DirSnapshot& snapshot);

struct MatrixFiles {
  std::string a;  // PEOPLE and NOTES
  std::string b;  // PEOPLE, the second file of a transaction
};

// Makes both files afresh.
void prepareMatrixFiles(const MatrixFiles& files);

struct MatrixOperation {
  const char* name;
  // Opens what it needs, works, closes; the first failure's code, or 0.
  ErrorCode (*run)(const MatrixFiles& files);
  // For an operation that commits twice on its way (PACK commits each key it
  // rebuilds, a move to another file the target before the source): what makes, alone,
  // the state between; null for the others.
  ErrorCode (*firstCommit)(const MatrixFiles& files) = nullptr;
};

// Tests name an operation by its name.
inline void PrintTo(const MatrixOperation& operation, std::ostream* out) { *out << operation.name; }

// ADD, PUT, DELETE, APPEND, REMOVE, CREATE, EMPTY, PACK, COPY and RENAME (inside file A,
// and from A to B), BUILD, a STREAM batch, and LOGOUT and COMMIT over both files.
const std::vector<MatrixOperation>& writingOperations();

// What a program sees: for each file (or its absence) each table's records in record
// order with their numbers, memos and BLOBs, the order of every key, and the counts.
std::string dumpMatrixFiles(const MatrixFiles& files);
// What the store and table checks find wrong in either file; empty when both are sound
// (LOOSE's keys, incomplete until built, are one thing they find).
std::string matrixProblems(const MatrixFiles& files);

// Opens each file for writing at the store, as the next writer does, which completes or
// discards a commit left pending, and cuts it after its used part. 0, or the open's code
// (90 for a corruption report).
ErrorCode repairMatrixFiles(const MatrixFiles& files);

// After an operation failed, in the same process: a table of file A is read by key and
// written to, and both succeed. The code of the first step that failed, or 0.
ErrorCode goOnWithMatrixFiles(const MatrixFiles& files);

// A matrix test's frame: the prepared files in a directory of their own, and their
// bytes as prepared.
class MatrixTestBase : public DriverTest, public ::testing::WithParamInterface<MatrixOperation> {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    files = {dir.file("a.kst"), dir.file("b.kst")};
    prepareMatrixFiles(files);
    base = snapshotDir(dir.path());
  }

  MatrixDir dir;
  MatrixFiles files;
  DirSnapshot base;
};

}  // namespace kestrand::testing_support

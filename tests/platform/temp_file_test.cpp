/*
 * Checks TempFile from outside. An object creates a file with no directory entry in a given
 * directory, writes and reads at byte offsets, and closes its descriptor when destroyed. Failures
 * come either from a directory that cannot hold the file or from a FaultPlan armed by
 * ScopedFaults. temporaryDirectory follows TMPDIR and falls back to /tmp.
 */
#include "platform/temp_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/fault_seam.h"
#include "support/temp_dir.h"

namespace kestrand::platform {
namespace {

using testing_support::descriptorsInto;
using testing_support::TempDir;

TEST(TempFileTest, HoldsWhatIsWrittenWithoutANameAndGoesWithItsObject) {
  TempDir dir;
  {
    TempFile file;
    ASSERT_TRUE(file.create(dir.path().string()));
    const std::string text = "runs of the sort";
    // The write starts at offset 100 of an empty file. The read below asks for 10 more bytes than
    // were written.
    ASSERT_TRUE(file.writeAt(100, text.data(), text.size()));
    std::string back(text.size() + 10, '\0');
    std::size_t done = 0;
    // A short read that stops at the end of the file still succeeds. done reports the 16 bytes
    // that were actually read.
    ASSERT_TRUE(file.readAt(100, back.data(), back.size(), done));
    EXPECT_EQ(done, text.size());  // the end of the file
    EXPECT_EQ(back.substr(0, done), text);
    // The directory shows no entry, yet one open descriptor still points into it.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_EQ(descriptorsInto(dir.path()), 1u);
  }
  // Leaving the scope destroyed the object, so its descriptor is gone.
  EXPECT_EQ(descriptorsInto(dir.path()), 0u);
}

TEST(TempFileTest, FailsWhereNoFileCanBeMadeAndWhereTheSeamFailsIt) {
  TempDir dir;
  TempFile missing;
  EXPECT_FALSE(missing.create(dir.file("no such directory")));
  // An object whose create failed refuses writes as well.
  EXPECT_FALSE(missing.writeAt(0, "x", 1));

  TempFile file;
  ASSERT_TRUE(file.create(dir.path().string()));
  char byte = 'x';
  std::size_t done = 0;
  {
    FaultPlan plan;
    // Only the first write and the first read under this plan fail.
    plan.failWrite = 1;
    plan.failRead = 1;
    ScopedFaults faults(plan);
    EXPECT_FALSE(file.writeAt(0, &byte, 1));
    EXPECT_FALSE(file.readAt(0, &byte, 1, done));
  }
  // Once ScopedFaults has left scope, writes succeed again.
  EXPECT_TRUE(file.writeAt(0, &byte, 1));
}

TEST(TempFileTest, TheTemporaryDirectoryIsTmpdirOrTmp) {
  const char* saved = std::getenv("TMPDIR");
  const std::string old = saved != nullptr ? saved : "";
  setenv("TMPDIR", "/somewhere/else", 1);
  EXPECT_EQ(temporaryDirectory(), "/somewhere/else");
  // A TMPDIR that is set but empty counts as unset.
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(temporaryDirectory(), "/tmp");
  // Puts back whatever TMPDIR held before the test, or unsets it.
  if (saved != nullptr) {
    setenv("TMPDIR", old.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

}  // namespace
}  // namespace kestrand::platform

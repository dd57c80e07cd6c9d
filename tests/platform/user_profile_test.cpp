/*
 * Tests how the profile path is chosen from KESTRAND_PROFILE, XDG_CONFIG_HOME and HOME, and how
 * profileNumber reads a number from the start of a text. Also tests UserProfile::read, which loads
 * sections and keys from that path. When the file is missing, is a directory or is a FIFO, reads
 * give back their defaults.
 */
#include "platform/user_profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace kestrand::platform {
namespace {

using testing_support::ScopedEnvironment;
using testing_support::TempDir;
using testing_support::writeBytes;

TEST(UserProfileTest, ThePathFollowsTheEnvironment) {
  ScopedEnvironment home("HOME", "/home/someone");
  {
    ScopedEnvironment profile("KESTRAND_PROFILE", "/etc/kest.ini");
    ScopedEnvironment config("XDG_CONFIG_HOME", "/cfg");
    // KESTRAND_PROFILE wins even when XDG_CONFIG_HOME is set too.
    EXPECT_EQ(userProfilePath(), "/etc/kest.ini");
  }
  // From here on KESTRAND_PROFILE is unset, so the path is built from XDG_CONFIG_HOME or HOME.
  ScopedEnvironment profile("KESTRAND_PROFILE", std::nullopt);
  {
    ScopedEnvironment config("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(userProfilePath(), "/cfg/kestrand/profile.ini");
  }
  {
    ScopedEnvironment config("XDG_CONFIG_HOME", "relative/cfg");  // not absolute: not used
    EXPECT_EQ(userProfilePath(), "/home/someone/.config/kestrand/profile.ini");
  }
  ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
  // With XDG_CONFIG_HOME unset, the result matches the one for a relative value.
  EXPECT_EQ(userProfilePath(), "/home/someone/.config/kestrand/profile.ini");
}

TEST(UserProfileTest, NumbersAreReadFromTheLeadingDigits) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"1", 1}, {"  42abc", 42}, {"-1", -1}, {"+7", 7}, {"abc", 0}, {"", 0}, {"- 1", 0},
      {"4294967297", 1},  // wraps as a 32-bit number
      {"256", 256},
  };
  // Leading spaces are skipped, and a sign counts only right before a digit. Trailing text is
  // ignored, and text without digits gives 0. 4294967297 is 2^32 + 1, so it keeps only its low 32
  // bits, giving 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(profileNumber(c.text), c.value);
  }
}

TEST(UserProfileTest, ReadsTheFileTheEnvironmentNames) {
  TempDir dir;
  // The file uses CRLF line ends and has no final newline, yet its last key is still read.
  writeBytes(dir.file("p.ini"), "[XRKESTRAND]\r\nProfile=3\r\nTraceFile=x.log");
  ScopedEnvironment profile("KESTRAND_PROFILE", dir.file("p.ini"));
  UserProfile read = UserProfile::read();
  EXPECT_EQ(read.integer("XRKESTRAND", "Profile", 9), 3);
  // A key that is absent gives back the default passed in.
  EXPECT_EQ(read.integer("XRKESTRAND", "Details", 9), 9);
  EXPECT_EQ(read.text("XRKESTRAND", "TraceFile"), "x.log");
}

TEST(UserProfileTest, AMissingOrUnusableProfileHoldsNothing) {
  TempDir dir;
  // mkfifo makes a FIFO, which has no writer here.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  // Three unusable paths: a name that does not exist, a directory and a FIFO.
  for (const std::string& path : {dir.file("missing.ini"), dir.path().string(), dir.file("fifo")}) {
    SCOPED_TRACE(path);
    ScopedEnvironment profile("KESTRAND_PROFILE", path);
    EXPECT_EQ(UserProfile::read().integer("XRKESTRAND", "Profile", 5), 5);  // a FIFO does not block
  }
}

}  // namespace
}  // namespace kestrand::platform

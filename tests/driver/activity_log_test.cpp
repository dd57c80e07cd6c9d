/*
 * Tests the driver's activity log. The profile file named by KESTRAND_PROFILE switches the log on
 * in its [XRKESTRAND] section, and each logged operation then appends a CRLF line to KESTRAND.LOG
 * or to the TraceFile. That line holds the operation, file name, key, error and time taken. With
 * Details, a block's first logged operation also writes its declaration, and record-moving
 * operations dump the record, unless an encrypted file's options forbid it. Log properties can
 * also switch the log and write lines directly.
 */
#include "driver/activity_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>

#include "filelayer/error_state.h"
#include "filelayer/field_types.h"
#include "filelayer/operation_code.h"
#include "platform/fault_seam.h"
#include "platform/last_error.h"
#include "support/declared_file.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/test_driver.h"

namespace kestrand {
namespace {

using testing_support::clipped;
using testing_support::DeclaredFile;
using testing_support::DriverTest;
using testing_support::field;
using testing_support::fileBytes;
using testing_support::ScopedCurrentDirectory;
using testing_support::ScopedEnvironment;
using testing_support::ScopedHandler;
using testing_support::TempDir;
using testing_support::writeBytes;

// The name a DeclaredFile gives its block unless setName changes it, as every expected line
// without setName shows.
const std::string kName = "C:\\DATA\\SHOP.KST\\!CUSTOMERS";

ErrorCode succeed(OperationCall&) { return 0; }
ErrorCode failWithFileError(OperationCall&) {
  setFileError("12", "Bad page");
  return 90;
}

// Every test works in a directory of its own, with a profile of its own there.
class ActivityLogTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    // Forgets which files the log has already described, so each test's first detailed operation
    // writes the declaration again.
    forgetDescribedFiles();
  }

  void useProfile(const std::string& text) { writeBytes(dir.file("profile.ini"), text); }
  std::string log(const std::string& name = "KESTRAND.LOG") const { return fileBytes(dir.file(name)); }
  bool logExists(const std::string& name = "KESTRAND.LOG") const { return std::filesystem::exists(dir.file(name)); }

  // A context that is open as far as the driver entry knows, made without a log line.
  static DriverContext& openContext(DeclaredFile& file) {
    // The no-log flag keeps context creation out of the log. It is cleared again so that the
    // test's own calls are logged.
    file.block.flags |= kBlockNoLog;
    DriverContext& ctx = file.contextWithFlags(kFlagOpen | kFlagWritable | kFlagCurrentRecord);
    file.block.flags &= static_cast<uint8_t>(~kBlockNoLog);
    return ctx;
  }

  TempDir dir;
  // A relative TraceFile and the default KESTRAND.LOG both resolve against this current directory,
  // which is the temp dir.
  ScopedEnvironment profile{"KESTRAND_PROFILE", dir.file("profile.ini")};
  ScopedCurrentDirectory cwd{dir.path().string()};
};

// The time an operation took varies: "Time Taken: #.## secs".
std::string withoutTimes(const std::string& text) {
  static const std::regex time("Time Taken: [0-9]+\\.[0-9][0-9] secs");
  return std::regex_replace(text, time, "Time Taken: #.## secs");
}

// Fills the default record: a 4-byte ID in host byte order at offset 0, then NAME space-padded to
// 10 bytes at offset 4. This matches the LONG and STRING(10) fields in the expected description.
void setId(DeclaredFile& file, int32_t id, const std::string& name) {
  std::memcpy(file.buffer.data(), &id, 4);
  std::string padded = name;
  padded.resize(10, ' ');
  std::memcpy(file.buffer.data() + 4, padded.data(), 10);
}

TEST_F(ActivityLogTest, ProfileOnWithoutTraceFileWritesKestrandLogInTheCurrentDirectory) {
  useProfile("[XRKESTRAND]\r\nProfile=1\r\n");
  DeclaredFile file;
  // The line reads Error: followed by the error text, and ends in CRLF.
  EXPECT_EQ(file.remove(), 2);  // no such data file
  EXPECT_EQ(withoutTimes(log()), "REMOVE(" + kName + " 1) Error: File Not Found Time Taken: #.## secs\r\n");
}

// Only the low byte of Profile is used. 256 gives 0 (off), 257 gives 1 (on), -1 gives 0xFF (on),
// non-numeric text counts as off, and so does a missing Profile key.
TEST_F(ActivityLogTest, OnlyTheLowByteOfProfileCounts) {
  const struct {
    const char* profile;
    bool on;
  } cases[] = {{"Profile=1", true}, {"Profile=256", false}, {"Profile=257", true}, {"Profile=-1", true},
               {"Profile=0", false}, {"Profile=yes", false}, {"Details=1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    // Each case must create the log afresh for logExists to tell its result apart from the others.
    std::filesystem::remove(dir.file("KESTRAND.LOG"));
    useProfile(std::string("[XRKESTRAND]\n") + c.profile + "\n");
    DeclaredFile file;
    file.remove();
    EXPECT_EQ(logExists(), c.on);
  }
}

TEST_F(ActivityLogTest, TheTraceFileNamesTheLog) {
  useProfile("[XRKESTRAND]\nProfile=1\nTraceFile=trace.txt\n");
  DeclaredFile first;
  first.remove();
  EXPECT_TRUE(logExists("trace.txt"));
  EXPECT_FALSE(logExists());

  const std::string full = dir.file("full.log");
  useProfile("[XRKESTRAND]\nProfile=1\nTraceFile=" + full + "\n");
  DeclaredFile second;
  second.remove();
  EXPECT_NE(fileBytes(full), "");
}

// A name too long for the context is refused whole: no log at all, rather than one in
// a file of a cut name.
TEST_F(ActivityLogTest, ATraceFileNameTooLongIsRefused) {
  const std::string folder(100, 'a');
  ASSERT_TRUE(std::filesystem::create_directory(dir.file(folder)));
  // 100 + 1 + 159 characters is accepted. One more leaves profileFlag at 0, and neither that name
  // nor a 259-character cut of it gets created.
  const std::string longest = folder + "/" + std::string(159, 'b');  // 260 characters
  useProfile("[XRKESTRAND]\nProfile=1\nTraceFile=" + longest + "\n");
  DeclaredFile fits;
  fits.remove();
  EXPECT_TRUE(logExists(longest));

  useProfile("[XRKESTRAND]\nProfile=1\nTraceFile=" + longest + "b\n");
  DeclaredFile tooLong;
  tooLong.remove();
  ASSERT_NE(tooLong.context(), nullptr);
  EXPECT_EQ(tooLong.context()->profileFlag, 0);
  EXPECT_FALSE(logExists(longest + "b"));
  EXPECT_FALSE(logExists(longest.substr(0, 259)));
}

// Pads a line head to 18 columns. "STREAM(A\!B 1) " is 15 characters, so three spaces come before
// "Time Taken". A head of 18 characters or more is left as it is.
std::string head18(const std::string& head) { return head.size() < 18 ? head + std::string(18 - head.size(), ' ') : head; }

TEST_F(ActivityLogTest, ErrorsAndKeysAppearInTheLine) {
  useProfile("[XRKESTRAND]\nProfile=1\n");
  DeclaredFile file;
  file.setName("A\\!B");
  KeyDeclaration& named = file.addKey("BYNAME", 0, {2}, "NAMEKEY");
  openContext(file);
  ScopedHandler get(opGetFileKey, succeed);
  ScopedHandler broken(opGetFilePtr, failWithFileError);
  file.callWithKey(opGetFileKey, file.key);
  file.callWithKey(opGetFileKey, named);
  file.call(opGetFilePtr, {1});
  file.call(opStream);
  file.call(opStream);      // STREAM during STREAM: nothing to report
  file.call(opInternal91);  // never logged
  EXPECT_EQ(withoutTimes(log()),
            "GETfilekey(A\\!B,BYID[0] 1) Time Taken: #.## secs\r\n"
            "GETfilekey(A\\!B,NAMEKEY[2] 1) Time Taken: #.## secs\r\n"
            "GETfileptr(A\\!B 1) File Error: Bad page Time Taken: #.## secs\r\n" +
                head18("STREAM(A\\!B 1) ") + "Time Taken: #.## secs\r\n" + head18("STREAM(A\\!B 1) ") +
                "Time Taken: #.## secs\r\n");
}

TEST_F(ActivityLogTest, ABlockExcludedFromTheLogAndAContextWithoutNameWriteNothing) {
  useProfile("[XRKESTRAND]\nProfile=1\n");
  DeclaredFile excluded;
  // A block flagged kBlockNoLog and a block with an empty name both write nothing, so the log file
  // is never even created.
  excluded.block.flags = kBlockNoLog;
  excluded.remove();
  DeclaredFile unnamed;
  unnamed.block.name = {};
  unnamed.remove();
  EXPECT_FALSE(logExists());
}

// The log never changes what an operation reports, nor the platform's last error.
TEST_F(ActivityLogTest, ALogThatCannotBeWrittenChangesNothing) {
  // Pointing TraceFile at a directory makes every write fail. REMOVE still returns 2, and the
  // error text stays the operation's own.
  useProfile("[XRKESTRAND]\nProfile=1\nTraceFile=" + dir.path().string() + "\n");  // a directory
  DeclaredFile file;
  EXPECT_EQ(file.remove(), 2);
  EXPECT_EQ(clipped(errorText()), "File Not Found");

  useProfile("[XRKESTRAND]\nProfile=1\n");
  DeclaredFile full;
  ScopedHandler remove(opRemove, succeed);
  platform::setLastError(0);
  {
    // One forced write failure: REMOVE still succeeds, the platform's last error stays 0 and the
    // log stays empty.
    platform::ScopedFaults diskFull(platform::FaultPlan{.failWrite = 1});
    EXPECT_EQ(full.remove(), 0);
  }
  EXPECT_EQ(platform::lastError(), 0u);
  EXPECT_EQ(log(), "");
}

// With details, the first logged operation of a block carries its declaration; every
// record-moving operation carries the record.
TEST_F(ActivityLogTest, DetailsDescribeEachFileOnceAndDumpEveryRecordMoved) {
  useProfile("[XRKESTRAND]\nProfile=1\nDetails=1\n");
  DeclaredFile file;
  openContext(file);
  ScopedHandler add(opAdd, succeed);
  setId(file, 7, "Smith");
  file.call(opAdd);
  setId(file, 8, "Jones");
  file.call(opAdd);
  // Name column 20 wide: the file variable's FILE line, then keys, index and memo, then RECORD
  // with its fields, then the two END lines and a blank line.
  const std::string description =
      file.nameVariable + " FILE,DRIVER('KESTRAND'),NAME('" + kName + "')\r\n" +
      "BYID                KEY(+ID)\r\n"
      "DYN                 INDEX()\r\n"
      "NOTES               MEMO(8)\r\n" +
      std::string(20, ' ') + "RECORD\r\n" + "ID                    LONG\r\n" + "NAME                  STRING(10)\r\n" +
      std::string(20, ' ') + "END\r\n" + std::string(18, ' ') + "END\r\n\r\n";
  const std::string line = "ADD(" + kName + " 1) Time Taken: #.## secs\r\n";
  // Each dump lists the memo with no value, then ID and NAME with its padding quoted, and ends
  // with a blank line.
  EXPECT_EQ(withoutTimes(log()), description + line +
                                     "  NOTES             \r\n"
                                     "  ID                : 7\r\n"
                                     "  NAME              : 'Smith     '\r\n"
                                     "\r\n" +
                                     line +
                                     "  NOTES             \r\n"
                                     "  ID                : 8\r\n"
                                     "  NAME              : 'Jones     '\r\n"
                                     "\r\n");
}

TEST_F(ActivityLogTest, SetKeyKeyDumpsTheKeysFields) {
  useProfile("[XRKESTRAND]\nProfile=1\nDetails=1\n");
  DeclaredFile file;
  openContext(file);
  ScopedHandler set(opSetKeyKey, succeed);
  setId(file, 42, "x");
  file.callWithKey(opSetKeyKey, file.key);
  const std::string all = withoutTimes(log());
  // Only the tail is compared, since the declaration comes first. SETkeykey dumps only the key's
  // field ID, not NAME.
  const std::string tail = "SETkeykey(" + kName + ",BYID[0] 1) Time Taken: #.## secs\r\n  ID                : 42\r\n\r\n";
  ASSERT_GE(all.size(), tail.size());
  EXPECT_EQ(all.substr(all.size() - tail.size()), tail);
}

TEST_F(ActivityLogTest, AnInvalidDateIsDumpedWithItsRawValue) {
  useProfile("[XRKESTRAND]\nProfile=1\nDetails=1\n");
  DeclaredFile file;
  file.declareNoKeysOrMemos();
  file.declareRecord({field(kTypeGroup, 0, 4, "REC", 1), field(kTypeDate, 0, 4, "WHEN")}, 4);
  openContext(file);
  ScopedHandler put(opPut, succeed);
  // The raw value is the four bytes read little-endian: 2024·65536 + 2·256 + 0 = 132645376.
  const uint8_t dayZero[4] = {0, 2, 0xE8, 0x07};  // day 0 of February 2024
  std::memcpy(file.buffer.data(), dayZero, 4);
  file.call(opPut);
  EXPECT_NE(log().find("  WHEN              : Invalid date (132645376)\r\n"), std::string::npos);
}

// The contents of an encrypted file reach the log only when its driver options allow
// it; a password makes a file encrypted as much as the ENCRYPT attribute does.
TEST_F(ActivityLogTest, EncryptedFilesGetDetailsOnlyWhenTheirOptionsAllowThem) {
  const struct {
    const char* what;
    uint8_t attributes;
    const char* owner;
    const char* options;
    bool details;
  } cases[] = {
      {"plain file", 0, "", "", true},
      {"ENCRYPT", kAttrEncrypt, "", "", false},
      {"password only", 0, "pw", "", false},
      {"ENCRYPT, /ALLOWDETAILS", kAttrEncrypt, "pw", "/ALLOWDETAILS", true},
      {"password, options in any case", 0, "pw", "/x/allowDetails/y", true},
      {"separated by commas", kAttrEncrypt, "", "FAST, ALLOWDETAILS", true},
      {"quoted", kAttrEncrypt, "", "/\"ALLOWDETAILS/\"", false},
      {"longer option", kAttrEncrypt, "", "/ALLOWDETAILSX", false},
      {"other options", kAttrEncrypt, "", "/DETAILS,ALLOW", false},
  };
  // ALLOWDETAILS counts in any letter case and separated by slashes or commas, but not inside
  // quotes or as part of a longer word. The ADD line appears in every case.
  useProfile("[XRKESTRAND]\nProfile=1\nDetails=1\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir.file("KESTRAND.LOG"));
    forgetDescribedFiles();
    DeclaredFile file;
    file.block.attributes = c.attributes;
    file.block.owner = {c.owner, kTextNulTerminated};
    file.block.driverOptions = {c.options, kTextNulTerminated};
    openContext(file);
    ScopedHandler add(opAdd, succeed);
    file.call(opAdd);
    const std::string written = log();
    EXPECT_EQ(written.find("RECORD\r\n") != std::string::npos, c.details);
    EXPECT_EQ(written.find("  ID                : ") != std::string::npos, c.details);
    EXPECT_NE(written.find("ADD("), std::string::npos);
  }
}

// A password that arrives after the context was made (the owner is refreshed before
// OPEN) still keeps the contents out, whatever the details switch says.
TEST_F(ActivityLogTest, APasswordGivenLaterStillKeepsTheContentsOut) {
  useProfile("[XRKESTRAND]\nProfile=1\nDetails=1\n");
  DeclaredFile file;
  DriverContext& ctx = openContext(file);
  ASSERT_EQ(ctx.detailsFlag, 1);
  // An owner set on the context after it was made still blocks details, even when setLogDetails
  // asks for them again.
  ctx.owner = "pw";
  setLogDetails(ctx, "1");
  ScopedHandler add(opAdd, succeed);
  file.call(opAdd);
  EXPECT_EQ(withoutTimes(log()), "ADD(" + kName + " 1) Time Taken: #.## secs\r\n");
}

TEST_F(ActivityLogTest, TheLogPropertiesSwitchAndWriteTheLog) {
  useProfile("");
  DeclaredFile file;
  DriverContext& ctx = openContext(file);
  EXPECT_EQ(ctx.profileFlag, 0);
  // With the log off, writeLogLine writes nothing, and logFileProperty is empty.
  writeLogLine(ctx, "not written: the log is off");
  EXPECT_EQ(logFileProperty(ctx), "");
  // A name one character over kMaxLogFileName is refused and leaves the log off. A name that fits
  // switches it on.
  EXPECT_FALSE(setLogFile(ctx, std::string(kMaxLogFileName + 1, 'x')));
  EXPECT_EQ(ctx.profileFlag, 0);
  EXPECT_TRUE(setLogFile(ctx, "prop.log"));
  EXPECT_EQ(logFileProperty(ctx), "prop.log");
  writeLogLine(ctx, "hello");
  // A line of 2000 characters reaches the file cut to 1023.
  writeLogLine(ctx, std::string(2000, 'z'));
  file.call(opStream);
  EXPECT_TRUE(setLogFile(ctx, ""));
  EXPECT_EQ(logFileProperty(ctx), "");
  file.call(opStream);  // off again
  EXPECT_EQ(withoutTimes(log("prop.log")), "hello\r\n" + std::string(1023, 'z') + "\r\n" +
                                               head18("STREAM(" + kName + " 1) ") + "Time Taken: #.## secs\r\n");
  // setLogDetails keeps the numeric value itself, not just on or off.
  setLogDetails(ctx, "3");
  EXPECT_EQ(ctx.detailsFlag, 3);
}

}  // namespace
}  // namespace kestrand

/*
 * Checks runPrunex, which removes one table of a file by sending an opRemove request through
 * targetFile.driver. The fixture puts recordingDriver in its place. That driver records the code,
 * name, owner and attributes of each call in gCalls and answers with gAnswer through the error
 * state. The cases cover how the full name and password are built, clipped and converted to
 * Windows-1252, and when the driver is never called. They also cover the usage and error boxes on
 * standard error. A last test checks that LONGPATH leaves the error state cleared.
 */
#include "app/prunex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/expected_boxes.h"
#include "app/longpath.h"
#include "app/target_file.h"
#include "filelayer/error_state.h"
#include "filelayer/operation_code.h"
#include "platform/long_path.h"
#include "runtime/locale_messages.h"
#include "support/temp_dir.h"

namespace kestrand {
namespace {

using expected::errorBox;
using expected::kUsageBox;

// What the driver was handed, and how it answers.
struct DriverCall {
  int32_t code = -1;
  std::string name;  // all of targetName
  std::string owner;
  uint8_t attributes = 0;
};
// Globals, because the driver is a plain function pointer with no way to carry test state.
std::vector<DriverCall> gCalls;
ErrorCode gAnswer = 0;

// Always returns 0; success or failure reaches the caller only through the posted error, which
// setErrorFile ties to the block.
std::intptr_t recordingDriver(int32_t code, FileControlBlock* block, const std::intptr_t*) {
  gCalls.push_back({code, textAsHeld(block->name), textAsHeld(block->owner), block->attributes});
  if (gAnswer == 0) {
    clearError();
  } else {
    postError(gAnswer);
    setErrorFile(block);
  }
  return 0;
}

class Prunex : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = targetFile.driver;
    targetFile.driver = recordingDriver;
    gCalls.clear();
    gAnswer = 0;
    clearError();
    // The file is stored as Data.KST, so a lower-case name given on the command line must be
    // resolved to the stored spelling.
    std::ofstream(tmp_.path() / "Data.KST") << "x";
    dir_ = tmp_.path().string();
  }
  void TearDown() override {
    // Restores the real driver so no later test calls recordingDriver.
    targetFile.driver = saved_;
    clearError();
  }

  void run(std::vector<std::string> parameters) {
    parameters.insert(parameters.begin(), "prunex");
    std::ostringstream out, err;
    runPrunex(parameters, out, err);
    out_ = out.str();
    err_ = err.str();
  }
  // The name as the driver finds it in the fixed-length variable.
  static std::string padded(const std::string& name) { return name + std::string(kTargetNameLength - name.size(), ' '); }

  testing_support::TempDir tmp_;
  std::string dir_;
  std::string out_, err_;
  DriverEntry saved_ = nullptr;
};

TEST_F(Prunex, MissingOrBlankParametersShowTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"data.kst"}, {" ", "orders"}, {"   ", "orders", "pw"}, {"", "orders"}, {"data.kst", ""}, {"data.kst", "  "},
  };
  for (const auto& parameters : cases) {
    run(parameters);
    EXPECT_EQ(err_, kUsageBox) << testing::PrintToString(parameters);
    EXPECT_EQ(out_, "");
  }
  std::ostringstream out, err;
  // Even with no program name there must be a usage box and no driver call.
  runPrunex({}, out, err);  // not even a program name
  EXPECT_EQ(err.str(), kUsageBox);
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(Prunex, RemovesTheNamedTableOfTheFileAsStored) {
  run({dir_ + "/data.kst", "customers"});
  // The full name is the file's stored spelling, then \!, then the table.
  const std::string fullName = dir_ + "/Data.KST\\!customers";
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].code, opRemove);
  EXPECT_EQ(gCalls[0].name, padded(fullName));
  EXPECT_EQ(gCalls[0].owner, "");
  // The encrypt attribute is sent here even with an empty owner.
  EXPECT_EQ(gCalls[0].attributes, kAttrEncrypt);
  EXPECT_EQ(out_, "Success\nRemoved: " + fullName + "\n");
  EXPECT_EQ(err_, "");
}

TEST_F(Prunex, RelativePathsAreMadeFullAndTheFirstParameterIsClipped) {
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(tmp_.path());
  run({"./DATA.kst  ", "t"});
  // The working directory is restored before any ASSERT can end the test early. canonical resolves
  // any symbolic links in the temporary path, as prunex does.
  std::filesystem::current_path(saved);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].name, padded(std::filesystem::canonical(tmp_.path()).string() + "/Data.KST\\!t"));
}

TEST_F(Prunex, TableNameIsTakenAsGiven) {
  run({"/x.kst", "  my Table  "});
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].name, padded("/x.kst\\!  my Table  "));
  // The driver gets the name with its spaces; only the printed box drops the trailing ones.
  EXPECT_EQ(out_, "Success\nRemoved: /x.kst\\!  my Table\n");  // the box drops trailing spaces
}

TEST_F(Prunex, PasswordIsClippedAndCutTo99) {
  // 101 characters: trailing spaces are clipped, leading ones kept, and anything past 99 cut off.
  const std::string longPassword = std::string(98, 'p') + "qrs";
  const std::pair<std::string, std::string> cases[] = {
      {"secret   ", "secret"},
      {"  two words ", "  two words"},
      {longPassword, longPassword.substr(0, 99)},
  };
  for (const auto& [given, stored] : cases) {
    gCalls.clear();
    run({"/x.kst", "t", given});
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].owner, stored);
    // The owner variable must be zero-terminated right after the stored characters.
    EXPECT_EQ(targetOwner[stored.size()], '\0');
  }
}

TEST_F(Prunex, LongNamesReachTheDriverWholeOrNotAtAll) {
  // "/x.kst\!" and a table name that just fills the name variable, or overflows it.
  const std::string longest(kTargetNameLength - 8, 't');
  run({"/x.kst", longest});
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].name, "/x.kst\\!" + longest);
  EXPECT_EQ(out_, "Success\nRemoved: /x.kst\\!" + longest + "\n");

  gCalls.clear();
  run({"/x.kst", longest + "t"});
  EXPECT_EQ(err_, errorBox("Invalid Filename"));
  EXPECT_EQ(out_, "");
  EXPECT_TRUE(gCalls.empty());
  // Called directly, the same name with trailing spaces still fits, because the spaces are dropped
  // before the length is checked.
  EXPECT_EQ(removeNamedTable("/x.kst\\!" + longest + "  ", ""), 0);  // trailing spaces are no part of it
  EXPECT_EQ(gCalls.size(), 1u);
}

TEST_F(Prunex, TableNameAndPasswordReachTheDriverInWindows1252) {
  // The path keeps its UTF-8 bytes, but the table name's ü (C3 BC) reaches the driver as FC and
  // the password's euro sign as 80. The printed box shows UTF-8 again.
  const std::string path = dir_ + "/B\xC3\xBC" "cher.kst";  // the path keeps its own bytes
  run({path, "B\xC3\xBC" "cher", "M\xC3\xBCller\xE2\x82\xAC"});
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].name, padded(path + "\\!B\xFC" "cher"));
  EXPECT_EQ(gCalls[0].owner, "M\xFCller\x80");
  EXPECT_EQ(out_, "Success\nRemoved: " + path + "\\!B\xC3\xBC" "cher\n");
}

TEST_F(Prunex, TextThatIsNotUtf8PassesUnchanged) {
  // Bytes that are not valid UTF-8 reach the driver unchanged.
  run({"/caf\xE9.kst", "caf\xE9", "pr\xEAt"});
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].name, padded("/caf\xE9.kst\\!caf\xE9"));
  EXPECT_EQ(gCalls[0].owner, "pr\xEAt");
}

TEST_F(Prunex, NamesWindows1252CannotHoldAreRefused) {
  // Characters with no Windows-1252 byte are refused before any driver call, with kInvalidFilename
  // left as the error code.
  const std::vector<std::vector<std::string>> cases = {
      {"/x.kst", "\xE8\xA1\xA8"},             // a table name in CJK
      {"/x.kst", "orders", "p\xC4\x80ss"},    // a password with a letter outside the set
  };
  for (const auto& parameters : cases) {
    run(parameters);
    EXPECT_EQ(err_, errorBox("Invalid Filename"));
    EXPECT_EQ(out_, "");
    EXPECT_EQ(errorCode(), err::kInvalidFilename);
  }
  EXPECT_TRUE(gCalls.empty());
}

// A pattern matching two files is refused; d*.kst matches only Data.KST and is resolved to it.
TEST_F(Prunex, AWildcardMustNameOneFile) {
  std::ofstream(tmp_.path() / "Other.KST") << "x";
  run({dir_ + "/*.kst", "t"});
  EXPECT_EQ(err_, errorBox("Invalid Filename"));
  EXPECT_EQ(out_, "");
  EXPECT_TRUE(gCalls.empty());

  run({dir_ + "/d*.kst", "t"});
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].name, padded(dir_ + "/Data.KST\\!t"));
}

TEST_F(Prunex, FailureShowsTheErrorTextTwice) {
  gAnswer = err::kFileNotFound;
  run({"/x.kst", "orders"});
  EXPECT_EQ(err_, errorBox("File Not Found"));
  EXPECT_EQ(out_, "");
  // Showing the box must not clear the posted error.
  EXPECT_EQ(errorCode(), err::kFileNotFound);  // the box left the error as it was
}

TEST_F(Prunex, ErrorTextsShowInTheTerminalsCharacterSet) {
  // The locale text is held in Windows-1252, where E9 is e acute, and the box shows it in UTF-8 as
  // C3 A9.
  runtime::setLocaleMessage(err::kFileNotFound, "Fichier non trouv\xE9");
  gAnswer = err::kFileNotFound;
  run({"/x.kst", "orders"});
  runtime::clearLocaleMessages();
  EXPECT_EQ(err_, errorBox("Fichier non trouv\xC3\xA9"));
}

TEST_F(Prunex, BlankNameIssuesNothing) {
  // A blank name returns 0 without calling the driver.
  EXPECT_EQ(removeNamedTable("   ", "pw"), 0);
  EXPECT_EQ(removeNamedTable("", ""), 0);
  EXPECT_TRUE(gCalls.empty());
}

TEST(Longpath, ClearsTheErrorStateAndPostsNothingOnFailure) {
  // An error is posted first so the test can see LONGPATH clear it.
  postError(err::kInvalidDataFile);
  const std::string tooLong = "/" + std::string(platform::kMaxFullPath, 'x');
  // A path longer than platform::kMaxFullPath comes back unchanged. The error code is 0 and the
  // error text 80 spaces.
  EXPECT_EQ(LONGPATH(tooLong), tooLong);
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(errorText(), std::string(80, ' '));
}

}  // namespace
}  // namespace kestrand

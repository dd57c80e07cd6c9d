// kst as a real process: what it prints for the read-only subcommands, its passwords,
// and its exit codes and messages when something is wrong.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "app/kst/kst_fixture.h"
#include "support/child_process.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace kestrand {
namespace {

using testing_support::ProcessResult;
using testing_support::runProgram;
using testing_support::ScopedEnvironment;

// Runs the kst binary at KST_PATH as a child process. The fixture and the vault are made once for
// the whole suite and shared, so these tests leave them unchanged; the one test that adds a record
// works on a file of its own.
class KstProcess : public ::testing::Test {
 protected:
  // The suite's files live behind static pointers, created here and deleted in TearDownTestSuite
  // in reverse order.
  static void SetUpTestSuite() {
    dir_ = new testing_support::TempDir();
    fixture_ = new std::string(testing_support::makeKstFixture(dir_->path().string()));
    vault_ = new std::string(testing_support::makeKstVault(dir_->path().string()));
  }
  static void TearDownTestSuite() {
    delete vault_;
    delete fixture_;
    delete dir_;
  }
  // Captures the child's exit code, standard output and standard error separately.
  static ProcessResult kst(std::vector<std::string> args) { return runProgram(KST_PATH, args); }

  // Cleared for each test, in the environment the children receive.
  ScopedEnvironment noPassword_{"KST_PASSWORD", std::nullopt};
  static testing_support::TempDir* dir_;
  static std::string* fixture_;
  static std::string* vault_;
};
testing_support::TempDir* KstProcess::dir_ = nullptr;
std::string* KstProcess::fixture_ = nullptr;
std::string* KstProcess::vault_ = nullptr;

TEST_F(KstProcess, TablesCountAndInfo) {
  const ProcessResult tables = kst({"tables", *fixture_});
  EXPECT_EQ(tables.exitCode, 0);
  // Each line is a name and a record count separated by a tab. The name is printed in UTF-8, while
  // the file keeps Windows-1252.
  EXPECT_EQ(tables.out, "CAF\u00c9\t3\nDOS\t2\n");
  const ProcessResult json = kst({"tables", *fixture_, "--json"});
  EXPECT_EQ(json.out, "[\n  {\"name\": \"CAF\u00c9\", \"records\": 3},\n  {\"name\": \"DOS\", \"records\": 2}\n]\n");
  // The lower-case "dos" finds the table DOS.
  const ProcessResult count = kst({"count", *fixture_, "dos"});
  EXPECT_EQ(count.exitCode, 0);
  EXPECT_EQ(count.out, "2\n");
  const ProcessResult info = kst({"info", *fixture_});
  EXPECT_EQ(info.exitCode, 0);
  for (const char* line : {"encrypted: no\n", "levels: 1\n", "commit pending: no\n", "tables: 2\n",
                           "  CAF\u00c9\t3 records\n", "  DOS\t2 records\n"}) {
    // Each line is searched for anywhere in info's output, so other lines around it do not break
    // the test.
    EXPECT_NE(info.out.find(line), std::string::npos) << line << info.out;
  }
}

TEST_F(KstProcess, PasswordsComeFromAFileOrTheEnvironment) {
  const std::string passwordFile = dir_->file("password");
  // The password file ends in a newline, which kst must not take as part of the password, or the
  // count would fail.
  testing_support::writeBytes(passwordFile, std::string(testing_support::kVaultPasswordUtf8) + "\n");
  const ProcessResult fromFile = kst({"count", *vault_, "t", "--password-file", passwordFile});
  EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
  EXPECT_EQ(fromFile.out, "2\n");
  {
    ScopedEnvironment password("KST_PASSWORD", testing_support::kVaultPasswordUtf8);
    const ProcessResult fromEnvironment = kst({"info", *vault_});
    EXPECT_EQ(fromEnvironment.exitCode, 0) << fromEnvironment.err;
    EXPECT_NE(fromEnvironment.out.find("encrypted: yes\n"), std::string::npos);
    // A plain file ignores a password meant for others.
    EXPECT_EQ(kst({"count", *fixture_, "dos"}).out, "2\n");
  }
}

TEST_F(KstProcess, FailuresExitWithOneAndSayWhatFailed) {
  const std::string missing = dir_->file("missing.kst");
  // The vault cases meet a wrong password and not an absent one.
  ScopedEnvironment wrong("KST_PASSWORD", "wrong");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"tables", missing}, "kst: " + missing + ": File Not Found (error 2)\n"},
      {{"export", missing, "T"}, "kst: " + missing + ": File Not Found (error 2)\n"},
      {{"count", *fixture_, "NOPE"}, "kst: " + *fixture_ + ": no table NOPE: File Not Found (error 2)\n"},
      {{"export", *fixture_, "NOPE"}, "kst: " + *fixture_ + ": no table NOPE: File Not Found (error 2)\n"},
      {{"count", *vault_, "T"}, "kst: " + *vault_ + ": T: wrong or missing password: Invalid Data File (error 36)\n"},
      {{"tables", *vault_}, "kst: " + *vault_ + ": wrong or missing password: Invalid Data File (error 36)\n"},
      {{"count", *fixture_, "DOS", "--password-file", missing},
       "kst: cannot read the password file " + missing + "\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult result = kst(c.args);
    EXPECT_EQ(result.exitCode, 1) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
}

TEST_F(KstProcess, DamageAndTextsTheFileCannotHoldExitWithOne) {
  // The record tree's page, overwritten in its middle: the storage core's report.
  const std::string damaged = dir_->file("damaged.kst");
  std::string bytes = testing_support::fileBytes(*fixture_);
  // The size check first makes sure the range overwritten below lies inside the file.
  ASSERT_GT(bytes.size(), 900u);
  std::fill(bytes.begin() + 700, bytes.begin() + 900, '\xFF');
  testing_support::writeBytes(damaged, bytes);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"tables", damaged}, {"export", damaged, "DOS"}, {"info", damaged}}) {
    const ProcessResult result = kst(args);
    EXPECT_EQ(result.exitCode, 1) << args[0];
    EXPECT_NE(result.err.find("File System Error: Possible data corruption in file (report "), std::string::npos)
        << args[0] << ": " << result.err;
    EXPECT_NE(result.err.find("(error 90)\n"), std::string::npos) << result.err;
  }

  const ProcessResult table = kst({"count", *fixture_, "\u6f22"});
  EXPECT_EQ(table.exitCode, 1);
  // A name the file's character set cannot hold is refused with a message, not passed on.
  EXPECT_EQ(table.err, "kst: the table name \u6f22 holds a character Windows-1252 cannot hold\n");
  // In force until the end of the test, and used only by the vault count that follows.
  ScopedEnvironment password("KST_PASSWORD", "\u6f22");
  const ProcessResult secret = kst({"count", *vault_, "T"});
  EXPECT_EQ(secret.exitCode, 1);
  EXPECT_EQ(secret.err, "kst: the password holds a character the data file's character set (Windows-1252) cannot hold\n");
  const std::string nowhere = dir_->file("no/such/dir/out.db");
  const ProcessResult database = kst({"to-sqlite", *fixture_, nowhere});
  EXPECT_EQ(database.exitCode, 1);
  // Opening a database in a directory that does not exist fails; SQLite's message is printed after
  // the path.
  EXPECT_EQ(database.err, "kst: " + nowhere + ": unable to open database file\n");
}

TEST_F(KstProcess, UsageErrorsExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string firstLine;
  };
  // Usage errors exit with 2, apart from the 1 of a failed operation. Only the first line of
  // standard error is compared, so any text after it is not checked.
  const Case cases[] = {
      {{}, "kst: no subcommand given"},
      {{"frobnicate"}, "kst: no subcommand frobnicate"},
      {{"count", *fixture_}, "kst: missing arguments"},
      {{"count", *fixture_, "DOS", "extra"}, "kst: too many arguments"},
      {{"export", *fixture_, "DOS", "--colour"}, "kst: unknown option --colour"},
      {{"export", *fixture_, "DOS", "--format"}, "kst: --format needs a value"},
      {{"export", *fixture_, "DOS", "--format", "xml"}, "kst: --format takes csv, tsv, json, jsonl or sql, not xml"},
      {{"export", *fixture_, "DOS", "--bytes", "base85"}, "kst: --bytes takes base64 or hex, not base85"},
      {{"schema", *fixture_, "--as", "oracle"}, "kst: --as takes sql, sqlite, postgres or json, not oracle"},
      {{"tables", *fixture_, "--json=yes"}, "kst: --json takes no value"},
      {{"count", *vault_, "T", "--password", "x"},
       "kst: a password is never taken on the command line (other users can read it): use --password-file or "
       "KST_PASSWORD"},
      {{"help", "frobnicate"}, "kst: no subcommand frobnicate"},
  };
  for (const Case& c : cases) {
    const ProcessResult result = kst(c.args);
    EXPECT_EQ(result.exitCode, 2) << c.firstLine;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.firstLine);
  }
}

TEST_F(KstProcess, HelpNamesEverySubcommandAndVersionAnswers) {
  const ProcessResult help = kst({"help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* command : {"tables", "count", "info", "schema", "export", "to-sqlite", "check", "remove", "copy",
                              "rename", "empty", "pack", "build", "create", "import"}) {
    // Help lists each subcommand on its own indented line, followed by a space.
    EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
    const ProcessResult one = kst({"help", command});
    EXPECT_EQ(one.exitCode, 0);
    // The subcommand's own help begins with its usage line.
    EXPECT_EQ(one.out.rfind(std::string("usage: kst ") + command + " ", 0), 0u) << one.out;
  }
  const ProcessResult version = kst({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "kst 1.0\n");
}

}  // namespace
}  // namespace kestrand

namespace kestrand {
namespace {

// Reads from the terminal's master side until `marker` arrived or the child closed it.
std::string readUntil(int master, const std::string& marker) {
  std::string seen;
  char chunk[256];
  // The marker is searched for in all the text seen so far, so it is found even when it arrives
  // split across two reads.
  while (seen.find(marker) == std::string::npos) {
    const ssize_t n = ::read(master, chunk, sizeof chunk);
    // A read of zero or less, at end of file or on an error once the child has closed the
    // terminal, ends the loop with whatever has arrived.
    if (n <= 0) break;
    seen.append(chunk, std::size_t(n));
  }
  return seen;
}

TEST_F(KstProcess, AnExportNobodyReadsHoldsUpNoWriter) {
  // A long file of 4000 records, exported below as table L.
  const std::string path = testing_support::makeKstLong(dir_->path().string(), 4000);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child's standard output is the pipe's write end; if exec fails, it exits with 127.
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    ::execl(KST_PATH, KST_PATH, "export", path.c_str(), "L", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // The export (about 400 KB) fills the pipe and waits for a reader; meanwhile another
  // program adds a record, which commits at once.
  ::usleep(300 * 1000);
  // The record is added from a separate process. The alarm set inside limits how long that process
  // can wait on the export.
  const int added = testing_support::runInChild([&] {
    ::alarm(10);  // a commit that waited for the export would never end
    return testing_support::addKstLongRecord(path, 5000);
  });
  EXPECT_EQ(added, 0);
  std::string out;
  char chunk[65536];
  // The pipe is drained to its end, which lets the blocked export finish.
  for (ssize_t n; (n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;) out.append(chunk, std::size_t(n));
  ::close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The CSV's lines end in \r\n. Finding record 4000 shows that the export ran to its end.
  EXPECT_NE(out.find("\r\n4000,record 4000\r\n"), std::string::npos);
}

TEST_F(KstProcess, OnATerminalThePasswordIsAskedForWithoutEcho) {
  int master = -1;
  // The child's standard streams become the terminal's slave side, so kst sees a terminal and asks
  // for the password.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::unsetenv("KST_PASSWORD");
    ::execl(KST_PATH, KST_PATH, "count", vault_->c_str(), "T", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The prompt ends in ": ", and reading stops there before the password is typed.
  const std::string prompt = readUntil(master, ": ");
  EXPECT_NE(prompt.find("Password for " + *vault_ + ": "), std::string::npos) << prompt;
  const std::string typed = std::string(testing_support::kVaultPasswordUtf8) + "\n";
  ASSERT_EQ(::write(master, typed.data(), typed.size()), ssize_t(typed.size()));
  // The count 2 arrives with the terminal's \r\n line ending.
  const std::string rest = readUntil(master, "2\r\n");
  EXPECT_NE(rest.find("2\r\n"), std::string::npos) << rest;
  // The typed password must not come back from the terminal, which shows that echo was off.
  EXPECT_EQ(rest.find(testing_support::kVaultPasswordUtf8), std::string::npos) << "echoed: " << rest;
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace kestrand

// kst's progress bar: its line for a table of cases (share, rate, time left, widths),
// its redraws at most five times a second, and, as real processes, that the long
// subcommands show it on a terminal and write nothing of it through a pipe or into the
// records on standard output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "app/kst/build_progress.h"
#include "app/kst/kst.h"
#include "app/kst/kst_fixture.h"
#include "app/kst/opened_table.h"
#include "app/kst/progress_bar.h"
#include "filelayer/mode_word.h"
#include "filelayer/operation_code.h"
#include "platform/fault_seam.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace kestrand {
namespace {

using kst::ProgressFigures;

struct LineCase {
  const char* what;
  ProgressFigures figures;
  std::size_t width;
  std::string line;
};

ProgressFigures figures(uint64_t done, std::optional<uint64_t> total, double seconds) {
  ProgressFigures f;
  f.what = "CAF\u00c9";
  f.done = done;
  f.total = total;
  f.seconds = seconds;
  return f;
}

// A worked case: 50000 of 100000 records in 4 s is 12.5k/s, and the 50000 still to go at that rate
// take 4 s, hence "0:04 left". The same figures over 60 s give 833/s and "1:00 left".
TEST(KstProgressLine, ShowsShareCountRateAndTimeLeftWithinTheWidth) {
  ProgressFigures finished = figures(100000, 100000, 8.2);
  finished.finished = true;
  ProgressFigures noTotal = figures(1234, std::nullopt, 65);
  ProgressFigures fromBytes = figures(500, std::nullopt, 2);
  fromBytes.fraction = 0.25;
  ProgressFigures build = figures(0, std::nullopt, 3);
  build.what = "build T";
  build.percentOnly = true;
  build.fraction = 0.6;
  // A total of zero counts as done: the line shows 100% and "0/0 records".
  ProgressFigures empty = figures(0, 0, 0.1);
  ProgressFigures longName = figures(50000, 100000, 4);
  longName.what = "ACCOUNTS_RECEIVABLE";
  const LineCase cases[] = {
      {"half way, room for the widest bar", figures(50000, 100000, 4), 100,
       "CAF\u00c9 [###############...............]  50%  50000/100000 records  12.5k/s  0:04 left"},
      {"the bar narrows to the width", figures(50000, 100000, 4), 80,
       "CAF\u00c9 [############.............]  50%  50000/100000 records  12.5k/s  0:04 left"},
      {"too narrow for a bar", figures(50000, 100000, 60), 60,
       "CAF\u00c9  50%  50000/100000 records  833/s  1:00 left"},
      {"the name gives way last, from its start", longName, 60,
       "...ECEIVABLE  50%  50000/100000 records  12.5k/s  0:04 left"},
      {"no time left before half a second", figures(10, 100, 0.2), 60,
       "CAF\u00c9 [##.......................]  10%  10/100 records  50/s"},
      {"finished: how long it took", finished, 100,
       "CAF\u00c9 [##############################] 100%  100000/100000 records  12.2k/s  in 0:08"},
      {"no total: the count, the rate and the time so far", noTotal, 80, "CAF\u00c9 1234 records  19/s  1:05"},
      {"a share from elsewhere", fromBytes, 80,
       "CAF\u00c9 [#######.......................]  25%  500 records  250/s  0:06 left"},
      {"a build's percentage alone", build, 60, "build T [##################............]  60%  0:02 left"},
      {"an empty table is done", empty, 50, "CAF\u00c9 [###################] 100%  0/0 records  0/s"},
      {"no room for a bar of ten", empty, 40, "CAF\u00c9 100%  0/0 records  0/s"},
  };
  // Each line must match exactly and also fit the width.
  for (const LineCase& c : cases) {
    EXPECT_EQ(kst::progressLine(c.figures, c.width), c.line) << c.what;
    std::size_t columns = 0;
    for (unsigned char ch : kst::progressLine(c.figures, c.width)) columns += (ch & 0xC0) != 0x80;
    // Strictly less than the width, so a drawn line always leaves the terminal's last column
    // empty.
    EXPECT_LT(columns, c.width) << c.what;
  }
}

// Rates keep three significant digits and switch unit once rounding reaches 1000: 999.4 stays
// "999/s", but 999.6 rounds to 1000 and becomes "1.00k/s". A negative rate prints "?/s". Durations
// drop fractions (7.9 s is "0:07"), add hours from 3600 s (3723 s is 1:02:03), keep counting hours
// past 99, and clamp negatives to "0:00".
TEST(KstProgressLine, RatesAndDurations) {
  const std::pair<double, const char*> rates[] = {
      {0, "0/s"}, {999.4, "999/s"}, {999.6, "1.00k/s"}, {12345, "12.3k/s"}, {123456, "123k/s"},
      {4560000, "4.56M/s"}, {2.5e9, "2.50G/s"}, {-1, "?/s"}};
  for (const auto& [rate, text] : rates) EXPECT_EQ(kst::rateText(rate), text) << rate;
  const std::pair<double, const char*> durations[] = {
      {0, "0:00"}, {7.9, "0:07"}, {754, "12:34"}, {3723, "1:02:03"}, {360000, "100:00:00"}, {-3, "0:00"}};
  for (const auto& [seconds, text] : durations) EXPECT_EQ(kst::durationText(seconds), text) << seconds;
}

TEST(KstProgressBar, RedrawsAtMostFiveTimesASecondAndEndsItsLine) {
  using namespace std::chrono;
  // The bar reads time only through the lambda below, so advancing now is the only way time passes
  // for it.
  steady_clock::time_point now{};
  std::ostringstream err;
  {
    kst::ProgressBar bar(err, true, "T", 80, [&] { return now; });
    bar.setTotal(1000);
    uint64_t done = 0;
    // No time has passed since the bar was made, so no redraw is due however many ticks arrive.
    for (int i = 0; i < 640; ++i) bar.tick(++done);  // no time passed: nothing drawn
    EXPECT_EQ(err.str(), "");
    // After 600 ms, 704 are done. That is 70%, and 21 of the 30 cells (30 x 0.704 = 21.1). The
    // rate is 704 / 0.6 = 1173, shown as "1.17k/s", and 296 left at that rate take about 0.25 s,
    // shown as "0:00 left". Each draw starts with \r and ends with ESC [K, so it overwrites the
    // previous line and erases what a longer line left behind.
    now += milliseconds(600);
    for (int i = 0; i < 64; ++i) bar.tick(++done);
    EXPECT_EQ(err.str(), "\rT [#####################.........]  70%  704/1000 records  1.17k/s  0:00 left\033[K");
    // Only 100 ms since the last draw, under the 200 ms that five draws a second allow, so the
    // count of \r must stay at one.
    now += milliseconds(100);
    for (int i = 0; i < 128; ++i) bar.tick(++done);  // drawn 100 ms ago: not again
    const std::string drawn = err.str();
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\r'), 1);
    // clear takes the line away with \r and ESC [K and leaves the cursor at its start.
    bar.clear();
    EXPECT_TRUE(err.str().ends_with("\r\033[K"));
    // finish draws 100% with the time taken instead of the time left: 1000 / 0.7 s = 1428, shown
    // as "1.43k/s". It ends the line with a newline.
    bar.finish(1000);
    EXPECT_TRUE(err.str().ends_with("\rT [##############################] 100%  1000/1000 records  1.43k/s  in 0:00\033[K\n"))
        << err.str();
  }
  std::ostringstream none;
  {
    // A bar constructed with false writes nothing, though every tick below comes a full second
    // after the last.
    kst::ProgressBar bar(none, false, "T", 80, [&] { return now; });
    for (int i = 0; i < 1000; ++i) {
      now += seconds(1);
      bar.tick(uint64_t(i));
    }
    bar.finish(1000);
  }
  // The check follows the bar's scope, so anything its destructor wrote would be counted too.
  EXPECT_EQ(none.str(), "");
}

// Table K of `records` records (LONG ID, STRING(20) NAME) with a unique key on ID and a
// DUP key on NAME, made through kst create and import.
std::string makeKeyedTable(const testing_support::TempDir& dir, int records) {
  const std::string definition = dir.file("k.json");
  testing_support::writeBytes(
      definition,
      "{\"table\": \"K\", \"oem\": false, \"recordLength\": 24, \"fields\": ["
      "{\"name\": \"ID\", \"type\": \"LONG\", \"offset\": 0, \"size\": 4, \"elements\": 1, \"over\": false, "
      "\"group\": null, \"groupEntries\": 0},"
      "{\"name\": \"NAME\", \"type\": \"STRING\", \"offset\": 4, \"size\": 20, \"elements\": 1, \"over\": false, "
      "\"group\": null, \"groupEntries\": 0, \"length\": 20, \"picture\": \"\"}], \"memos\": [], \"keys\": ["
      "{\"label\": \"K_ID\", \"externalName\": null, \"dup\": false, \"opt\": false, \"nocase\": false, "
      "\"primary\": true, \"index\": false, \"dynamic\": false, \"passed\": false, "
      "\"components\": [{\"field\": 1, \"name\": \"ID\", \"descending\": false}]},"
      "{\"label\": \"K_NAME\", \"externalName\": null, \"dup\": true, \"opt\": false, \"nocase\": false, "
      "\"primary\": false, \"index\": false, \"dynamic\": false, \"passed\": false, "
      "\"components\": [{\"field\": 2, \"name\": \"NAME\", \"descending\": false}]}]}");
  std::string rows = "ID,NAME\n";
  // Names run from "name <records-1>" down to "name 0", so the NAME key orders records differently
  // from the ID key.
  for (int id = 1; id <= records; ++id) rows += std::to_string(id) + ",name " + std::to_string(records - id) + "\n";
  testing_support::writeBytes(dir.file("k.csv"), rows);
  const std::string file = dir.file("keyed.kst");
  // EXPECT rather than ASSERT: a failed step is recorded, but the path is still returned to the
  // caller.
  EXPECT_EQ(testing_support::runKstInProcess({"create", file, "K", "--definition", definition}).code, 0);
  EXPECT_EQ(testing_support::runKstInProcess({"import", file, "K", dir.file("k.csv")}).code, 0);
  return file;
}

// A run of kst in this process as if standard error were a terminal, every write failing.
testing_support::KstRun runOnTerminalWithFailingWrites(const std::vector<std::string>& args) {
  platform::FaultPlan plan;
  plan.failWrite = 1;
  plan.failLaterWrites = true;
  // The faults last only as long as this object, so they cover this one kst run and no later step
  // of the test.
  platform::ScopedFaults faults(plan);
  std::ostringstream out, err;
  testing_support::KstRun run;
  run.code = kst::runKst(args, out, err, {false, true});
  run.out = out.str();
  run.err = err.str();
  return run;
}

// The same failing runs with and without a terminal must end with the same exit code and message.
// The only difference allowed is bar output written before the message.
TEST(KstProgressBar, AFailureUnderItIsReportedAsWithoutIt) {
  testing_support::TempDir dir;
  const std::string file = testing_support::makeKstLong(dir.path().string(), 3000);
  const std::string keyed = makeKeyedTable(dir, 3000);
  const std::string csv = dir.file("l.csv");
  testing_support::writeBytes(csv, "ID,TEXT\n9001,a\n9002,b\n");
  const std::vector<std::vector<std::string>> commands = {
      {"build", keyed, "K", "--full"}, {"build", keyed, "K", "K_NAME", "--full"}, {"import", file, "L", csv}};
  for (const std::vector<std::string>& args : commands) {
    const testing_support::KstRun plain = testing_support::runKstWithFailingWrites(args);
    const testing_support::KstRun shown = runOnTerminalWithFailingWrites(args);
    EXPECT_EQ(plain.code, 1) << args[0] << ": " << plain.err;
    EXPECT_EQ(shown.code, plain.code) << args[0];
    // The message on a line of its own: after the bar was taken away, or with no bar drawn.
    ASSERT_TRUE(shown.err.ends_with(plain.err)) << args[0] << ": " << shown.err;
    // What the terminal run wrote before the plain message must be nothing, a bar taken away with
    // \r ESC [K, or a finished line.
    const std::string before = shown.err.substr(0, shown.err.size() - plain.err.size());
    EXPECT_TRUE(before.empty() || before.ends_with("\r\033[K") || before.ends_with("\n")) << args[0] << ": " << before;
  }
}

// The driver tells the share of a key build done as it scans: with a clock that makes
// every redraw due, the bar climbs through it to 100%.
TEST(KstProgressBar, AKeyBuildShowsTheDriversOwnProgress) {
  testing_support::TempDir dir;
  const std::string file = makeKeyedTable(dir, 4000);
  kst::OpenedTable table;
  ASSERT_FALSE(table.open(file, "K", "", mode::kRebuildMode));
  ASSERT_FALSE(table.setProperty("29232", "1"));  // a full build: every entry again
  std::chrono::steady_clock::time_point now{};
  std::ostringstream err;
  // Every call to the clock moves it a second on, so each tick finds a redraw due and each step
  // the driver reports is drawn.
  kst::ProgressBar bar(err, true, "build K", 80, [&] { return now += std::chrono::seconds(1); });
  EXPECT_FALSE(kst::operateShowingProgress(table, bar, opBuildFile));
  // finish draws the closing 100% line that the checks below expect last.
  bar.finish(0);
  EXPECT_FALSE(table.close());
  // Both keys scanned, each in steps: the percentages rise through the first half and the second.
  std::vector<int> percents;
  const std::string drawn = err.str();
  for (std::size_t at = drawn.find('%'); at != std::string::npos; at = drawn.find('%', at + 1)) {
    // Percentages are right-aligned in three columns, as in " 50%" or "100%", so the three bytes
    // before each '%' parse with stoi, which skips the leading space.
    percents.push_back(std::stoi(drawn.substr(at - 3, 3)));
  }
  ASSERT_GE(percents.size(), 6u) << drawn;
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << drawn;
  // With two keys, each makes up half, so the climb must show values inside the first half and
  // inside the second.
  EXPECT_TRUE(std::any_of(percents.begin(), percents.end(), [](int p) { return p > 0 && p < 50; })) << drawn;
  EXPECT_TRUE(std::any_of(percents.begin(), percents.end(), [](int p) { return p > 50 && p < 100; })) << drawn;
  EXPECT_EQ(percents.back(), 100);
  // The rebuilt table must still pass check and hold all 4000 records.
  EXPECT_EQ(testing_support::runKstInProcess({"check", file}).code, 0);
  EXPECT_EQ(testing_support::runKstInProcess({"count", file, "K"}).out, "4000\n");
}

// What kst wrote on a terminal (its standard output a file), and its exit code.
struct TerminalRun {
  // Stays -1 if forkpty fails or the child does not exit normally.
  int code = -1;
  std::string screen;
};

TerminalRun runOnTerminal(const std::vector<std::string>& args, const std::string& outPath) {
  TerminalRun run;
  int master = -1;
  // forkpty gives the child a new pseudo-terminal as its standard input, output and error, and
  // returns the master side here.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return run;
  if (pid == 0) {
    // The child then points standard output at a file, so only standard error reaches the
    // terminal.
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 126 is the exit code when the redirection cannot be made, before kst ever runs.
    if (out < 0 || ::dup2(out, 1) < 0) ::_exit(126);
    testing_support::execProgram(KST_PATH, args);
  }
  char buffer[4096];
  // Reads until read returns 0 or -1. On Linux, reading the master after every slave descriptor
  // has closed fails with EIO, which ends the loop.
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) run.screen.append(buffer, std::size_t(n));
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  // A child killed by a signal reports -1, which fails the exit-code checks.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(KstProgressProcess, TheLongSubcommandsShowItOnATerminalOnly) {
  testing_support::TempDir dir;
  const std::string file = testing_support::makeKstLong(dir.path().string(), 3000);
  const std::string keyed = makeKeyedTable(dir, 3000);
  const std::string csv = dir.file("l.csv");
  testing_support::writeBytes(csv, "ID,TEXT\n9001,a\n9002,b\n");
  struct Case {
    std::vector<std::string> args;
    std::string last;  // the line it ends with
  };
  const Case cases[] = {
      {{"export", file, "L", "--out", dir.file("out.csv")}, "L [##############################] 100%  3000/3000 records"},
      {{"to-sqlite", file, dir.file("out.db")}, "L [##############################] 100%  3000/3000 records"},
      {{"import", file, "L", csv}, "L [##############################] 100%  2 records"},
      {{"build", keyed, "K", "--full"}, "build K [##############################] 100%  in "},
      {{"pack", keyed, "K"}, "pack K [##############################] 100%  in "},
  };
  for (const Case& c : cases) {
    const std::string& what = c.args[0];
    const TerminalRun terminal = runOnTerminal(c.args, dir.file("stdout"));
    EXPECT_EQ(terminal.code, 0) << what << ": " << terminal.screen;
    // Drawn with \r, ended with a newline (the terminal shows it as CRLF).
    const std::size_t last = terminal.screen.rfind("\r", terminal.screen.size() - 3);
    ASSERT_NE(last, std::string::npos) << what << ": " << terminal.screen;
    EXPECT_TRUE(terminal.screen.substr(last + 1).starts_with(c.last)) << what << ": " << terminal.screen;
    EXPECT_TRUE(terminal.screen.ends_with("\033[K\r\n")) << what;
    // All of these cases send their output to files or the table, so standard output stays empty.
    EXPECT_EQ(testing_support::fileBytes(dir.file("stdout")), "") << what;
    std::filesystem::remove(dir.file("out.db"));
  }
  // Through pipes: not a byte of it.
  const testing_support::ProcessResult piped =
      testing_support::runProgram(KST_PATH, {"export", file, "L", "--out", dir.file("out.csv")});
  EXPECT_EQ(piped.exitCode, 0);
  EXPECT_EQ(piped.err, "");
}

// Without --out, export writes its records to standard output. Matching the terminal run's
// standard output byte for byte against the piped run shows the bar went only to the terminal.
TEST(KstProgressProcess, NothingOfItReachesTheRecordsOnStandardOutput) {
  testing_support::TempDir dir;
  const std::string file = testing_support::makeKstLong(dir.path().string(), 2000);
  const TerminalRun terminal = runOnTerminal({"export", file, "L"}, dir.file("stdout"));
  EXPECT_EQ(terminal.code, 0);
  EXPECT_NE(terminal.screen.find("100%  2000/2000 records"), std::string::npos) << terminal.screen;
  const testing_support::ProcessResult piped = testing_support::runProgram(KST_PATH, {"export", file, "L"});
  EXPECT_TRUE(testing_support::fileBytes(dir.file("stdout")) == piped.out);
}

}  // namespace
}  // namespace kestrand

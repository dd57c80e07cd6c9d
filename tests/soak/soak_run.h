// What every role of the soak shares: the run's settings, the deadline, the bounded
// retry of the driver's busy answers, the counts a process reports and the faults it
// found.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "filelayer/error_codes.h"

namespace kestrand::soak {

using Clock = std::chrono::steady_clock;

struct Settings {
  double seconds = 180;      // how long the roles work
  double grace = 60;         // beyond that, how long a process may take to finish
  int writers = 4;
  int readers = 2;
  int writerTables = 2;      // the writers share these tables round robin
  int range = 150;           // IDs per writer
  std::string dir;           // where the files go (COPY names its target file in upper case)
  uint32_t seed = 1;
  std::string password;      // the files' password: none, or every file encrypted
  bool keep = false;         // keep the directory afterwards
  bool churn = true;         // run the process that removes and re-creates tables
  bool copier = true;        // run the process that copies and packs
  Clock::time_point end;     // when the roles stop working, the same for every process
  double killEvery = 0;      // kill a writer about this often (seconds) and start it again; 0: never

  std::string sharedFile() const { return dir + "/soak.kst"; }
  std::string copyFile() const { return dir + "/COPIES.KST"; }
  std::string writerTable(int writer) const { return "SHARED" + std::to_string(writer % writerTables); }
  std::string ledgerFile(int writer) const { return dir + "/ledger" + std::to_string(writer) + ".kst"; }
  std::string logOf(int writer) const { return dir + "/writer" + std::to_string(writer) + ".log"; }
  std::string statsOf(const std::string& process) const { return dir + "/" + process + ".stats"; }
};

// One process's work: its name, its counts and its faults.
class Role {
 public:
  // `statsName` names the file of its counts (the name unless a writer's incarnation
  // needs a file of its own).
  Role(const Settings& settings, std::string name, uint32_t seedOffset, std::string statsName = "");

  bool running() const { return Clock::now() < deadline_; }
  uint32_t random(uint32_t below) { return std::uniform_int_distribution<uint32_t>(0, below - 1)(rng_); }
  void count(const std::string& what, uint64_t n = 1) { counts_[what] += n; }
  // A fault: printed at once, counted, and it makes the process fail.
  void fault(const std::string& what);
  // The driver's answers that mean "someone else has it now" (a held record, a locked
  // table, a refused record lock, a sharing refusal) are tried again, at most
  // kAttempts times with a short pause; each retry is counted, and so is giving up.
  // Any other answer ends it at once.
  ErrorCode withRetry(const std::function<ErrorCode()>& attempt);
  // Writes the counts for the parent (a process that may be killed does so now and
  // then; every fault does it at once).
  void saveCounts();
  // Saves the counts; the process's exit code.
  int finish();

  const Settings& settings;
  const std::string name;

 private:
  static constexpr int kAttempts = 400;
  std::string statsName_;
  Clock::time_point deadline_;
  std::mt19937 rng_;
  std::map<std::string, uint64_t> counts_;
  int faults_ = 0;
};

bool isBusyAnswer(ErrorCode answer);

// The roles, each run in its own process; each returns its exit code.
// Writer `writer` started for the incarnation-th time (0 the first; later ones take
// over after a kill).
int runWriter(const Settings& settings, int writer, int incarnation);
int runReader(const Settings& settings, int reader);
int runTableChurn(const Settings& settings);
int runCopier(const Settings& settings);

}  // namespace kestrand::soak

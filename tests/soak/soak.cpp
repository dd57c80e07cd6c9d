// kestrand_soak: many processes on one data file for a while. Writers change their own
// records of shared tables with holds and watches and log what the driver confirmed;
// readers scan and check every record's checksum; one process removes and re-creates
// tables, one copies and packs. Every process must finish within its bound. At the end
// each writer's records must equal the replay of its log, and the checkers must find
// the files sound.
//
//   kestrand_soak [--seconds S] [--writers N] [--readers M] [--tables T] [--range R]
//                 [--grace G] [--seed X] [--dir DIR] [--password P] [--kill S] [--keep] [--no-churn] [--no-copier]
//
// The files go to a fresh directory under /dev/shm (under DIR with --dir, for a run on
// a disk); with --password every file is encrypted; with --kill a writer is killed about
// every S seconds and started again, to take over from what its log announced. Exit
// code 0 when nothing was found, 1 otherwise, 2 for a wrong command line.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "records/table_check.h"
#include "soak/soak_run.h"
#include "soak/soak_table.h"
#include "store/store_checker.h"
#include "support/child_process.h"

namespace kestrand::soak {
namespace {

using testing_support::Child;

bool parse(int argc, char** argv, Settings& settings) {
  std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--keep") {
      settings.keep = true;
      continue;
    }
    if (option == "--no-churn" || option == "--no-copier") {
      (option == "--no-churn" ? settings.churn : settings.copier) = false;
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    try {
      if (option == "--seconds") settings.seconds = std::stod(value);
      else if (option == "--grace") settings.grace = std::stod(value);
      else if (option == "--writers") settings.writers = std::stoi(value);
      else if (option == "--readers") settings.readers = std::stoi(value);
      else if (option == "--tables") settings.writerTables = std::stoi(value);
      else if (option == "--range") settings.range = std::stoi(value);
      else if (option == "--seed") settings.seed = uint32_t(std::stoul(value));
      else if (option == "--dir") base = value;
      else if (option == "--password") settings.password = value;
      else if (option == "--kill") settings.killEvery = std::stod(value);
      else return false;
    } catch (const std::exception&) {
      return false;
    }
  }
  if (settings.seconds <= 0 || settings.writers < 1 || settings.readers < 0 || settings.writerTables < 1 ||
      settings.writerTables > settings.writers || settings.range < 1 || settings.range > 999999)
    return false;
  settings.dir = base + "/kestrand-soak-" + std::to_string(::getpid());
  return true;
}

struct Process {
  std::string name;
  std::unique_ptr<Child> child;
  int exitCode = -1;
  int incarnation = 0;
};

// Starts every role, then waits for each within the run's time plus the grace; one that
// is still running then is killed and counts as a fault (a wait that never ends).
int runProcesses(const Settings& settings, std::map<std::string, uint64_t>& totals) {
  std::vector<Process> processes;
  auto start = [&](std::string name, std::function<int()> body) {
    std::fflush(nullptr);
    processes.push_back({std::move(name), std::make_unique<Child>(body)});
  };
  for (int w = 0; w < settings.writers; ++w)
    start("writer" + std::to_string(w), [&, w] { return runWriter(settings, w, 0); });
  for (int r = 0; r < settings.readers; ++r)
    start("reader" + std::to_string(r), [&, r] { return runReader(settings, r); });
  if (settings.churn) start("churn", [&] { return runTableChurn(settings); });
  if (settings.copier) start("copier", [&] { return runCopier(settings); });
  totals["processes"] = processes.size();

  int faults = 0;
  const Clock::time_point bound = settings.end + std::chrono::milliseconds(int64_t(settings.grace * 1000));
  // With --kill: a writer killed now and then, and started again to take over.
  std::mt19937 rng(settings.seed);
  auto killPause = [&] {
    return std::chrono::milliseconds(int64_t(settings.killEvery * (500 + rng() % 1000)));
  };
  Clock::time_point nextKill = Clock::now() + killPause();
  for (std::size_t left = processes.size(); left > 0;) {
    if (settings.killEvery > 0 && Clock::now() >= nextKill && Clock::now() < settings.end - std::chrono::seconds(3)) {
      const int w = int(rng() % uint32_t(settings.writers));
      Process& writer = processes[std::size_t(w)];
      if (writer.child) {
        writer.child.reset();  // SIGKILL, wherever it is
        const int incarnation = ++writer.incarnation;
        std::fflush(nullptr);
        writer.child =
            std::make_unique<Child>([&settings, w, incarnation] { return runWriter(settings, w, incarnation); });
        ++totals["writer kills"];
      }
      nextKill = Clock::now() + killPause();
    }
    left = 0;
    for (Process& process : processes) {
      if (!process.child) continue;
      if (std::optional<int> code = process.child->poll()) {
        process.exitCode = *code;
        process.child.reset();
      } else if (Clock::now() > bound) {
        std::fprintf(stderr, "soak: %s: FAULT: still running %.0f s after the end of the run: killed\n",
                     process.name.c_str(), settings.grace);
        ++faults;
        ++totals["deadlocks"];
        process.child.reset();  // kills and reaps it
      } else {
        ++left;
      }
    }
    if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (const Process& process : processes) {
    if (process.exitCode != 0 && process.exitCode != -1) {
      std::fprintf(stderr, "soak: %s: FAULT: exited with %d\n", process.name.c_str(), process.exitCode);
      ++faults;
    }
    const std::string role = process.name.substr(0, process.name.find_first_of("0123456789"));
    const bool writer = role == "writer";
    for (int incarnation = 0; incarnation <= process.incarnation; ++incarnation) {
      std::ifstream stats(settings.statsOf(writer ? process.name + "." + std::to_string(incarnation) : process.name));
      for (std::string line; std::getline(stats, line);) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string what = line.substr(0, tab);
        const uint64_t n = std::stoull(line.substr(tab + 1));
        if (what == "retries" || what == "gave up" || what == "torn reads" || what == "faults") {
          totals[what] += n;
        } else {
          totals[role + " " + what] += n;
        }
      }
    }
  }
  return faults;
}

// Each writer's records in its table against the replay of its log.
int verifyWriters(const Settings& settings) {
  int faults = 0;
  auto fault = [&](const std::string& what) {
    ++faults;
    std::fprintf(stderr, "soak: final state: FAULT: %s\n", what.c_str());
  };
  for (int t = 0; t < settings.writerTables; ++t) {
    std::map<int32_t, uint32_t> expected;  // id -> checksum
    for (int w = t; w < settings.writers; w += settings.writerTables) {
      std::ifstream log(settings.logOf(w));
      char what = 0;
      int32_t id = 0;
      uint32_t sum = 0;
      // Confirmed changes, and the states a writer found when it took over after a kill.
      while (log >> what >> id >> sum) {
        if (what == 'D' || what == 'X') expected.erase(id);
        if (what == 'A' || what == 'P' || what == 'S') expected[id] = sum;
      }
    }
    std::map<int32_t, uint32_t> found;
    SoakTable table(settings.sharedFile(), settings.writerTable(t), settings.password);
    if (ErrorCode answer = table.open()) {
      fault(settings.writerTable(t) + ": OPEN answered " + std::to_string(answer));
      continue;
    }
    const ErrorCode answer = table.scan(SoakTable::Order::keyUp, [&](const SoakRecord& record) {
      if (!table.readWhole()) fault(settings.writerTable(t) + ": record " + std::to_string(record.id) + " is torn");
      found[record.id] = record.sum;
    });
    if (answer != 0) fault(settings.writerTable(t) + ": scan answered " + std::to_string(answer));
    table.close();
    for (const auto& [id, sum] : expected) {
      auto it = found.find(id);
      if (it == found.end()) {
        fault("record " + std::to_string(id) + " was confirmed but is missing");
      } else if (it->second != sum) {
        fault("record " + std::to_string(id) + " is not its last confirmed version");
      }
    }
    for (const auto& [id, sum] : found)
      if (expected.count(id) == 0) fault("record " + std::to_string(id) + " is there, but no change confirmed it");
  }
  return faults;
}

// Each writer's ledger holds exactly the entries of its committed transactions: a
// transaction's changes in the shared file and its entry went together or not at all.
int verifyLedgers(const Settings& settings) {
  int faults = 0;
  auto fault = [&](const std::string& what) {
    ++faults;
    std::fprintf(stderr, "soak: final state: FAULT: %s\n", what.c_str());
  };
  for (int w = 0; w < settings.writers; ++w) {
    std::map<int32_t, uint32_t> expected;
    std::ifstream log(settings.logOf(w));
    char what = 0;
    int32_t id = 0;
    uint32_t sum = 0;
    while (log >> what >> id >> sum)
      if (what == 'T') expected[id] = sum;
    std::map<int32_t, uint32_t> found;
    SoakTable ledger(settings.ledgerFile(w), "LEDGER", settings.password);
    if (ErrorCode answer = ledger.open()) {
      fault("ledger " + std::to_string(w) + ": OPEN answered " + std::to_string(answer));
      continue;
    }
    const ErrorCode answer = ledger.scan(SoakTable::Order::keyUp, [&](const SoakRecord& entry) {
      if (!ledger.readWhole())
        fault("ledger " + std::to_string(w) + ": entry " + std::to_string(entry.id) + " is torn");
      found[entry.id] = entry.sum;
    });
    if (answer != 0) fault("ledger " + std::to_string(w) + ": scan answered " + std::to_string(answer));
    ledger.close();
    if (found != expected)
      fault("ledger " + std::to_string(w) + " holds " + std::to_string(found.size()) + " entries, " +
            std::to_string(expected.size()) + " transactions were committed");
  }
  return faults;
}

int verifyFile(const std::string& path, const std::string& password) {
  if (!std::filesystem::exists(path)) return 0;
  int faults = 0;
  const StoreCheck store = checkDataFile(path, password);
  for (const std::string& problem : store.problems) {
    std::fprintf(stderr, "soak: checkDataFile %s: FAULT: %s\n", path.c_str(), problem.c_str());
    ++faults;
  }
  const TablesCheck check = checkTables(path, password);
  std::vector<std::string> problems = check.problems;
  if (check.openError != 0) problems.push_back("open answered " + std::to_string(check.openError));
  for (const TableCheck& table : check.tables)
    problems.insert(problems.end(), table.problems.begin(), table.problems.end());
  for (const std::string& problem : problems) {
    std::fprintf(stderr, "soak: checkTables %s: FAULT: %s\n", path.c_str(), problem.c_str());
    ++faults;
  }
  return faults;
}

int run(Settings settings) {
  std::filesystem::create_directories(settings.dir);
  for (int t = 0; t < settings.writerTables; ++t) {
    SoakTable table(settings.sharedFile(), settings.writerTable(t), settings.password);
    if (ErrorCode answer = table.create()) {
      std::fprintf(stderr, "soak: cannot create %s: %d\n", settings.writerTable(t).c_str(), answer);
      return 1;
    }
  }
  for (int w = 0; w < settings.writers; ++w) {
    SoakTable ledger(settings.ledgerFile(w), "LEDGER", settings.password);
    if (ErrorCode answer = ledger.create()) {
      std::fprintf(stderr, "soak: cannot create ledger %d: %d\n", w, answer);
      return 1;
    }
  }
  const Clock::time_point started = Clock::now();
  settings.end = started + std::chrono::milliseconds(int64_t(settings.seconds * 1000));
  std::map<std::string, uint64_t> totals;
  int faults = runProcesses(settings, totals);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  faults += verifyWriters(settings);
  faults += verifyLedgers(settings);
  for (int w = 0; w < settings.writers; ++w) faults += verifyFile(settings.ledgerFile(w), settings.password);
  faults += verifyFile(settings.sharedFile(), settings.password);
  faults += verifyFile(settings.copyFile(), settings.password);
  faults += int(totals["faults"]);

  std::ostringstream summary;
  summary << "soak: " << int(seconds + 0.5) << " s, " << totals["processes"] << " processes";
  for (const auto& [what, n] : totals)
    if (what != "processes" && what != "faults" && what != "torn reads") summary << ", " << what << " " << n;
  summary << ", torn reads " << totals["torn reads"] << ", faults " << faults;
  std::printf("%s\n", summary.str().c_str());
  if (faults == 0 && !settings.keep) {
    std::filesystem::remove_all(settings.dir);
  } else {
    std::printf("soak: the files are kept in %s\n", settings.dir.c_str());
  }
  return faults == 0 ? 0 : 1;
}

}  // namespace
}  // namespace kestrand::soak

int main(int argc, char** argv) {
  kestrand::soak::Settings settings;
  if (!kestrand::soak::parse(argc, argv, settings)) {
    std::fprintf(stderr,
                 "usage: kestrand_soak [--seconds S] [--writers N] [--readers M] [--tables T] [--range R] "
                 "[--grace G] [--seed X] [--dir DIR] [--password P] [--kill S] [--keep] [--no-churn] [--no-copier]\n");
    return 2;
  }
  return kestrand::soak::run(settings);
}

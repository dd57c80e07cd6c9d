// A writer: random ADD, PUT and DELETE on its own IDs of a shared table, reads with
// HOLD and WATCH before most changes, now and then a batch of them under STREAM (ended
// by FLUSH) or in a transaction (LOGOUT, then COMMIT or ROLLBACK) that also adds an
// entry to the writer's ledger in a file of its own, so that the commit spans two
// files; and a log line for every change the driver confirmed, written only after it
// answered 0 (for a batch, after FLUSH or COMMIT did; a rolled back change is never
// logged). A committed transaction's ledger entry is logged as "T n sum".
//
// Writers may be killed (--kill): then every change is announced in the log before it
// is made ("a", "p", "d", "t" for a ledger entry) and "." follows once what was
// announced is settled either way. A writer started again after a kill finds, for each
// of its records, the state its confirmed changes give or one that a change announced
// after the last "." gives (the commit under way may or may not have reached the
// file), logs what it found ("S id sum", "X id" for none) and goes on from there.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include "filelayer/operation_code.h"
#include "soak/soak_run.h"
#include "soak/soak_table.h"

namespace kestrand::soak {

namespace {

// The writer's log: one line per confirmed change, "A id sum", "P id sum" or "D id",
// each written whole with one call.
class ChangeLog {
 public:
  explicit ChangeLog(const std::string& path) : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644)) {}
  ~ChangeLog() {
    if (fd_ >= 0) ::close(fd_);
  }
  ChangeLog(const ChangeLog&) = delete;
  ChangeLog& operator=(const ChangeLog&) = delete;

  bool good() const { return fd_ >= 0; }
  bool note(char what, int32_t id, uint32_t sum) {
    const std::string line = std::string(1, what) + ' ' + std::to_string(id) + ' ' + std::to_string(sum) + '\n';
    return ::write(fd_, line.data(), line.size()) == ssize_t(line.size());
  }

 private:
  int fd_;
};

bool same(const SoakRecord& a, const SoakRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct LogLine {
  char what;
  int32_t id;
  uint32_t sum;
};

std::vector<LogLine> readLog(const std::string& path) {
  std::vector<LogLine> lines;
  std::ifstream in(path);
  LogLine line{};
  while (in >> line.what >> line.id >> line.sum) lines.push_back(line);
  return lines;
}

// After a kill: the writer's records and ledger entries against its log. Each must be
// as the confirmed changes left it or as a change announced after the last "." made
// it; what differs from the confirmed state is logged as found. A transaction whose
// commit was under way went into both files or into neither: without its ledger entry
// none of its changes may be there.
void takeOver(Role& role, SoakTable& table, SoakTable& ledger, ChangeLog& log, int writer,
              std::map<int32_t, SoakRecord>& stored, int32_t& entries) {
  const std::vector<LogLine> lines = readLog(role.settings.logOf(writer));
  std::map<int32_t, uint32_t> confirmed;
  std::map<int32_t, uint32_t> ledgerConfirmed;
  std::size_t settled = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LogLine& line = lines[i];
    if (line.what == 'A' || line.what == 'P' || line.what == 'S') confirmed[line.id] = line.sum;
    if (line.what == 'D' || line.what == 'X') confirmed.erase(line.id);
    if (line.what == 'T') ledgerConfirmed[line.id] = line.sum;
    if (line.what == '.') settled = i + 1;
  }
  std::vector<LogLine> inFlight(lines.begin() + std::ptrdiff_t(settled), lines.end());
  auto announced = [&](char what, int32_t id, uint32_t sum) {
    for (const LogLine& line : inFlight)
      if (line.what == what && line.id == id && (what == 'd' || line.sum == sum)) return true;
    return false;
  };

  bool ledgerEntryInFlight = false;
  bool ledgerEntryThere = false;
  const ErrorCode scanned = ledger.scan(SoakTable::Order::keyUp, [&](const SoakRecord& entry) {
    entries = std::max(entries, entry.id);
    auto it = ledgerConfirmed.find(entry.id);
    if (it != ledgerConfirmed.end() && it->second == entry.sum) return;
    if (announced('t', entry.id, entry.sum)) {
      ledgerEntryThere = true;
      if (!log.note('T', entry.id, entry.sum)) role.fault("cannot write its log");
      return;
    }
    role.fault("after a kill: ledger entry " + std::to_string(entry.id) + " was never committed");
  });
  if (scanned != 0) role.fault("after a kill: the ledger's scan answered " + ledger.describe(scanned));
  for (const LogLine& line : inFlight) ledgerEntryInFlight |= line.what == 't';
  for (const auto& [n, sum] : ledgerConfirmed)
    if (n > entries) role.fault("after a kill: committed ledger entry " + std::to_string(n) + " is missing");

  for (int32_t id = rangeStart(writer); id < rangeStart(writer) + role.settings.range; ++id) {
    const ErrorCode answer = table.getById(id);
    if (answer != 0 && answer != err::kRecordNotFound) {
      role.fault("after a kill: GET of " + std::to_string(id) + " answered " + table.describe(answer));
      continue;
    }
    const bool there = answer == 0;
    if (there && !table.readWhole()) role.fault("after a kill: record " + std::to_string(id) + " is torn");
    const SoakRecord found = table.record();
    auto it = confirmed.find(id);
    const bool asConfirmed = there ? it != confirmed.end() && it->second == found.sum : it == confirmed.end();
    if (!asConfirmed) {
      const bool explained = there ? announced('a', id, found.sum) || announced('p', id, found.sum)
                                   : announced('d', id, 0);
      if (!explained) {
        role.fault("after a kill: record " + std::to_string(id) + " is neither confirmed nor a change in flight");
      } else if (ledgerEntryInFlight && !ledgerEntryThere) {
        role.fault("after a kill: record " + std::to_string(id) +
                   " holds a change of a transaction whose ledger entry is not there");
      }
      if (!log.note(there ? 'S' : 'X', id, there ? found.sum : 0)) role.fault("cannot write its log");
      role.count("changes taken over");
    }
    if (there) stored[id] = found;
  }
  if (!log.note('.', 0, 0)) role.fault("cannot write its log");
}

}  // namespace

int runWriter(const Settings& settings, int writer, int incarnation) {
  Role role(settings, "writer" + std::to_string(writer), 100 + uint32_t(writer) + 1000 * uint32_t(incarnation),
            "writer" + std::to_string(writer) + "." + std::to_string(incarnation));
  Clock::time_point saved = Clock::now();
  SoakTable table(settings.sharedFile(), settings.writerTable(writer), settings.password);
  ChangeLog log(settings.logOf(writer));
  if (!log.good()) role.fault("cannot open its log");
  if (ErrorCode answer = table.open()) role.fault("OPEN answered " + std::to_string(answer));
  SoakTable ledger(settings.ledgerFile(writer), "LEDGER", settings.password);
  if (ErrorCode answer = ledger.open()) role.fault("OPEN of the ledger answered " + std::to_string(answer));
  int32_t entries = 0;  // the ledger's entries committed
  std::map<int32_t, SoakRecord> stored;  // what the table must hold of this writer's IDs
  int32_t version = incarnation * 10000000;
  if (incarnation > 0) takeOver(role, table, ledger, log, writer, stored, entries);
  auto announce = [&](char what, int32_t id, uint32_t sum) {
    if (settings.killEvery > 0 && !log.note(what, id, sum)) role.fault("cannot write its log");
  };
  auto settle = [&] { announce('.', 0, 0); };

  // Changes the driver answered 0 to, not yet logged: those of an open batch.
  struct Change {
    char what;
    int32_t id;
    uint32_t sum;
  };
  std::vector<Change> pending;
  enum class Batch { none, stream, transaction } batch = Batch::none;
  int batchLeft = 0;
  std::map<int32_t, SoakRecord> beforeBatch;
  auto logPending = [&] {
    for (const Change& change : pending)
      if (!log.note(change.what, change.id, change.sum)) role.fault("cannot write its log");
    pending.clear();
  };
  auto endBatch = [&] {
    ErrorCode answer = 0;
    if (batch == Batch::stream) {
      answer = table.run(opFlush);
      role.count("stream batches");
    } else if (role.random(4) == 0) {
      // The transaction is the process's: one ROLLBACK (or COMMIT) ends it for both
      // files; the second block's only ends its own LOGOUT.
      answer = table.run(opRollback);
      if (ErrorCode ended = ledger.run(opRollback))
        role.fault("ROLLBACK of the ledger answered " + std::to_string(ended));
      stored = beforeBatch;
      pending.clear();
      role.count("rollbacks");
    } else {
      const SoakRecord entry = makeRecord(entries + 1, 1, writer, role.random(1u << 30));
      ledger.setRecord(entry);
      answer = ledger.run(opAdd);
      if (answer != 0) {
        role.fault("ADD to the ledger answered " + ledger.describe(answer));
        table.run(opRollback);
        ledger.run(opRollback);
      } else {
        announce('t', entries + 1, entry.sum);
        answer = table.run(opCommit);
        if (ErrorCode ended = ledger.run(opCommit))
          role.fault("COMMIT of the ledger answered " + std::to_string(ended));
        if (answer == 0) pending.push_back({'T', ++entries, entry.sum});
      }
      role.count("transactions");
    }
    if (answer != 0) {
      role.fault((batch == Batch::stream ? "FLUSH" : "COMMIT or ROLLBACK") + std::string(" answered ") +
                 table.describe(answer));
      stored = beforeBatch;  // nothing of the batch is confirmed
      pending.clear();
    }
    logPending();
    settle();
    batch = Batch::none;
  };

  // Reads `id` (with a hold and a watch when asked) and checks it against what this
  // writer stored last: its records change by no one else.
  auto readOwn = [&](int32_t id, bool hold, bool watch) -> ErrorCode {
    if (watch && table.run(opWatch) != 0) role.fault("WATCH refused");
    if (hold && table.run(opHoldFileSec, {1}) != 0) role.fault("HOLD refused");
    const ErrorCode answer = table.getById(id);
    if (answer != 0) return answer;
    const SoakRecord found = table.record();
    if (!table.readWhole()) {
      role.count("torn reads");
      role.fault("record " + std::to_string(id) + " read torn");
    } else if (!same(found, stored.at(id))) {
      role.fault("record " + std::to_string(id) + " is not what this writer stored (version " +
                 std::to_string(found.version) + ", expected " + std::to_string(stored.at(id).version) + ")");
    }
    return 0;
  };

  while (role.running() && !table.reported()) {
    if (settings.killEvery > 0 && Clock::now() - saved > std::chrono::seconds(1)) {
      role.saveCounts();  // what a kill would lose
      saved = Clock::now();
    }
    if (batch == Batch::none && role.random(30) == 0) {
      batch = role.random(2) == 0 ? Batch::stream : Batch::transaction;
      if (ErrorCode answer = table.run(batch == Batch::stream ? opStream : opLogout))
        role.fault("STREAM or LOGOUT answered " + std::to_string(answer));
      if (batch == Batch::transaction)
        if (ErrorCode answer = ledger.run(opLogout))
          role.fault("LOGOUT of the ledger answered " + std::to_string(answer));
      batchLeft = 2 + int(role.random(9));
      beforeBatch = stored;
    } else if (batch != Batch::none && --batchLeft == 0) {
      endBatch();
    }
    const int32_t id = rangeStart(writer) + int32_t(role.random(uint32_t(settings.range)));
    const SoakRecord next = makeRecord(id, ++version, writer, role.random(1u << 30));
    const bool hold = role.random(2) == 0;
    const bool watch = role.random(2) == 0;
    const char* what = nullptr;
    ErrorCode answer = 0;
    char logged = 0;
    if (stored.count(id) == 0) {
      what = "ADD";
      logged = 'A';
      announce('a', id, next.sum);
      answer = role.withRetry([&] {
        table.setRecord(next);
        return table.run(opAdd);
      });
    } else {
      const uint32_t choice = role.random(4);
      if (choice == 0) {
        what = "GET";
        answer = role.withRetry([&] { return readOwn(id, hold, watch); });
        if (answer == 0) role.count("reads");
      } else if (choice < 3) {
        what = "PUT";
        logged = 'P';
        announce('p', id, next.sum);
        answer = role.withRetry([&] {
          if (ErrorCode read = readOwn(id, hold, watch)) return read;
          table.setRecord(next);
          return table.run(opPut);
        });
      } else {
        what = "DELETE";
        logged = 'D';
        announce('d', id, 0);
        answer = role.withRetry([&] {
          if (ErrorCode read = readOwn(id, hold, false)) return read;
          return table.run(opDelete);
        });
      }
    }
    table.run(opRelease);  // a hold that a refused change left
    if (logged != 0 && batch == Batch::none && answer != 0) settle();
    if (isBusyAnswer(answer)) continue;  // given up after its retries: nothing changed
    if (answer != 0) {
      role.fault(std::string(what) + " of " + std::to_string(id) + " answered " + table.describe(answer));
      if (table.reported()) break;
      continue;
    }
    if (logged == 0) continue;
    pending.push_back({logged, id, logged == 'D' ? 0 : next.sum});
    if (batch == Batch::none) {
      logPending();
      settle();
    }
    if (logged == 'D') {
      stored.erase(id);
    } else {
      stored[id] = next;
    }
    role.count(what);
  }
  if (batch != Batch::none && !table.reported()) endBatch();
  if (ErrorCode answer = table.close()) role.fault("CLOSE answered " + std::to_string(answer));
  if (ErrorCode answer = ledger.close()) role.fault("CLOSE of the ledger answered " + std::to_string(answer));
  return role.finish();
}

}  // namespace kestrand::soak

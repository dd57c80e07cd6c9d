// A writer: random ADD, PUT and DELETE on its own IDs of a shared table, reads with
// HOLD and WATCH before most changes, now and then a batch of them under STREAM (ended
// by FLUSH) or in a transaction (LOGOUT, then COMMIT or ROLLBACK) that also adds an
// entry to the writer's ledger in a file of its own, so that the commit spans two
// files; and a log line for every change the driver confirmed, written only after it
// answered 0 (for a batch, after FLUSH or COMMIT did; a rolled back change is never
// logged). A committed transaction's ledger entry is logged as "T n sum".
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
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

}  // namespace

int runWriter(const Settings& settings, int writer) {
  Role role(settings, "writer" + std::to_string(writer), 100 + uint32_t(writer));
  SoakTable table(settings.sharedFile(), settings.writerTable(writer), settings.password);
  ChangeLog log(settings.logOf(writer));
  if (!log.good()) role.fault("cannot open its log");
  if (ErrorCode answer = table.open()) role.fault("OPEN answered " + std::to_string(answer));
  SoakTable ledger(settings.ledgerFile(writer), "LEDGER", settings.password);
  if (ErrorCode answer = ledger.open()) role.fault("OPEN of the ledger answered " + std::to_string(answer));
  int32_t entries = 0;  // the ledger's entries committed
  std::map<int32_t, SoakRecord> stored;  // what the table must hold of this writer's IDs
  int32_t version = 0;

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
      if (ErrorCode ended = ledger.run(opRollback)) role.fault("ROLLBACK of the ledger answered " + std::to_string(ended));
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
        answer = table.run(opCommit);
        if (ErrorCode ended = ledger.run(opCommit)) role.fault("COMMIT of the ledger answered " + std::to_string(ended));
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
    if (batch == Batch::none && role.random(30) == 0) {
      batch = role.random(2) == 0 ? Batch::stream : Batch::transaction;
      if (ErrorCode answer = table.run(batch == Batch::stream ? opStream : opLogout))
        role.fault("STREAM or LOGOUT answered " + std::to_string(answer));
      if (batch == Batch::transaction)
        if (ErrorCode answer = ledger.run(opLogout)) role.fault("LOGOUT of the ledger answered " + std::to_string(answer));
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
        answer = role.withRetry([&] {
          if (ErrorCode read = readOwn(id, hold, watch)) return read;
          table.setRecord(next);
          return table.run(opPut);
        });
      } else {
        what = "DELETE";
        logged = 'D';
        answer = role.withRetry([&] {
          if (ErrorCode read = readOwn(id, hold, false)) return read;
          return table.run(opDelete);
        });
      }
    }
    table.run(opRelease);  // a hold that a refused change left
    if (isBusyAnswer(answer)) continue;  // given up after its retries: nothing changed
    if (answer != 0) {
      role.fault(std::string(what) + " of " + std::to_string(id) + " answered " + table.describe(answer));
      if (table.reported()) break;
      continue;
    }
    if (logged == 0) continue;
    pending.push_back({logged, id, logged == 'D' ? 0 : next.sum});
    if (batch == Batch::none) logPending();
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

#include "platform/fault_seam.h"

#include <array>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrand::platform {

namespace fault_detail {
bool gArmed = false;
}  // namespace fault_detail

namespace {
FaultPlan gPlan;
FaultCounts gCounts;

// A write or cut that a file has not yet been flushed after, with what it replaced.
struct Change {
  uint64_t offset = 0;         // a write's offset, or a cut's new length
  std::string bytes;           // what a write stored (empty for a cut)
  bool cut = false;
  uint64_t sizeBefore = 0;     // the file's length before the change
  std::string replaced;        // the bytes the change overwrote or cut off
  // Not yet flushed; covered by a flush that failed, which may have dropped it for good
  // (the system may take it as written), so that no later flush makes it durable; or
  // made durable by a flush after such a failure, while older changes stay in doubt.
  enum Fate { pending, doubtful, durable } fate = pending;
};

struct Unflushed {
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;  // to reach the file at the crash, whatever became of the descriptor
  std::vector<Change> changes;
  bool flushFailed = false;  // a flush failed since the file's content was last all durable
};

std::vector<Unflushed> gUnflushed;

bool identify(int fd, struct stat& st) { return ::fstat(fd, &st) == 0; }

Unflushed* unflushedOf(const struct stat& st) {
  for (Unflushed& file : gUnflushed)
    if (file.device == st.st_dev && file.inode == st.st_ino) return &file;
  return nullptr;
}

std::string pathOf(int fd) {
  std::array<char, 4096> buffer{};
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size() - 1);
  return n > 0 ? std::string(buffer.data(), std::size_t(n)) : std::string();
}

std::string readRange(int fd, uint64_t offset, uint64_t length) {
  std::string bytes(length, '\0');
  ssize_t n = length != 0 ? ::pread(fd, bytes.data(), length, off_t(offset)) : 0;
  bytes.resize(n > 0 ? std::size_t(n) : 0);
  return bytes;
}

void writeRange(int fd, uint64_t offset, const std::string& bytes) {
  if (!bytes.empty()) (void)!::pwrite(fd, bytes.data(), bytes.size(), off_t(offset));
}

// Whether the i-th unflushed change of the crash survives it.
bool survives(uint64_t i) {
  if (gPlan.survivorSeed == 0) return false;
  uint64_t x = (uint64_t{gPlan.survivorSeed} << 32) ^ (i + 1) * 0x9E3779B97F4A7C15ull;
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  return (x & 1) != 0;
}

// Puts every file back to its content at its last flush, then applies the surviving
// changes again in their order.
void loseUnflushedChanges() {
  uint64_t index = 0;
  for (const Unflushed& file : gUnflushed) {
    int fd = ::open(file.path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;  // deleted meanwhile: nothing of it is left to restore
    for (auto it = file.changes.rbegin(); it != file.changes.rend(); ++it) {
      writeRange(fd, it->offset, it->replaced);
      (void)!::ftruncate(fd, off_t(it->sizeBefore));
    }
    for (const Change& change : file.changes) {
      if (change.fate != Change::durable && !survives(index++)) continue;
      if (change.cut) {
        (void)!::ftruncate(fd, off_t(change.offset));
      } else {
        writeRange(fd, change.offset, change.bytes);
      }
    }
    ::close(fd);
  }
}

void crashNow() {
  if (gPlan.loseUnflushed) loseUnflushedChanges();
  ::_exit(kFaultCrashExitCode);
}

void countStep() {
  ++gCounts.steps;
  if (gCounts.steps == gPlan.crashAfterStep) crashNow();
}
}  // namespace

void armFaults(const FaultPlan& plan) {
  gPlan = plan;
  gCounts = FaultCounts{};
  gUnflushed.clear();
  fault_detail::gArmed = true;
}

void disarmFaults() {
  fault_detail::gArmed = false;
  gPlan = FaultPlan{};
  gUnflushed.clear();
}

FaultCounts faultCounts() { return gCounts; }

namespace fault_detail {

Injected onRead() {
  ++gCounts.reads;
  const uint64_t n = gCounts.reads;
  const bool fails = gPlan.failRead != 0 && (n == gPlan.failRead || (gPlan.failLaterReads && n > gPlan.failRead));
  return fails ? Injected::fail : Injected::none;
}

Injected onFlush() {
  const uint64_t n = ++gCounts.flushes;
  return n == gPlan.failFlush ? Injected::fail : Injected::none;
}

Injected onCut() {
  const uint64_t n = ++gCounts.cuts;
  return n == gPlan.failCut ? Injected::fail : Injected::none;
}

int failureErrno(int own) { return gPlan.failErrno != 0 ? gPlan.failErrno : own; }

Injected onWrite() {
  if (gPlan.beforeEachWrite) gPlan.beforeEachWrite();
  uint64_t n = ++gCounts.writes;
  if (gPlan.failWrite != 0 && (n == gPlan.failWrite || (gPlan.failLaterWrites && n > gPlan.failWrite))) {
    return Injected::fail;
  }
  return n == gPlan.shortWrite ? Injected::shortWrite : Injected::none;
}

void record(const IoCall& call) {
  if (gPlan.eachCall) gPlan.eachCall(call);
}

void beforeChange(int fd, uint64_t offset, const void* bytes, uint64_t length, bool cut) {
  if (!gPlan.loseUnflushed) return;
  struct stat st {};
  if (!identify(fd, st)) return;
  Unflushed* file = unflushedOf(st);
  if (file == nullptr) {
    file = &gUnflushed.emplace_back();
    file->device = st.st_dev;
    file->inode = st.st_ino;
    file->path = pathOf(fd);
  }
  Change change;
  change.offset = offset;
  change.cut = cut;
  change.sizeBefore = uint64_t(st.st_size);
  if (cut) {
    if (offset < change.sizeBefore) change.replaced = readRange(fd, offset, change.sizeBefore - offset);
  } else {
    change.bytes.assign(static_cast<const char*>(bytes), length);
    change.replaced = readRange(fd, offset, length);
  }
  file->changes.push_back(std::move(change));
}

// The write was counted by onWrite; a failed write counts as a step too (the disk may
// hold part of it).
void afterWrite() {
  if (gCounts.writes == gPlan.crashAfterWrite) crashNow();
  countStep();
}

// The flush was counted by onFlush.
void afterFlush(int fd, bool done) {
  // What the file held is durable now, unless this flush or an earlier one failed: a
  // failed flush makes nothing durable, and what it covered stays in doubt for good.
  struct stat st {};
  if (gPlan.loseUnflushed && identify(fd, st)) {
    if (Unflushed* file = unflushedOf(st)) {
      file->flushFailed = file->flushFailed || !done;
      if (!file->flushFailed) file->changes.clear();
      for (Change& change : file->changes) {
        if (change.fate == Change::pending) change.fate = done ? Change::durable : Change::doubtful;
      }
    }
  }
  if (gCounts.flushes == gPlan.crashAfterFlush) crashNow();
  countStep();
}

void afterTruncate() { countStep(); }

void duringRemove(int stage) {
  if (gPlan.duringRemove) gPlan.duringRemove(stage);
}

}  // namespace fault_detail

}  // namespace kestrand::platform

// Fault injection in the platform file services, for tests only. Off by default: each
// service then pays one predictable branch on a plain flag and nothing else.
//
// While a plan is armed, every service call of every OsFile in the process is
// counted from 1 on:
//   reads       OsFile::readAt calls
//   writes      OsFile::writeAt calls
//   flushes     OsFile::flush calls
//   cuts        OsFile::truncate calls
//   steps       writes, flushes and truncations together, in the order they happen:
//               the points at which a crash can leave a different file behind
// A crash ends the process with _exit(kFaultCrashExitCode) right after the service
// has done its work: no destructors, no buffered output, no flush, as if the power
// of the process had been cut (what reached the kernel stays, as after a real crash
// of the process).
//
// A crash can also take the system down with the process (`loseUnflushed`): every file
// written since its last completed flush is first put back to its content at that
// flush, and then only some of those writes and cuts are applied again, in their order
// (which ones, `survivorSeed` decides). That is what a power cut may leave of writes the
// system had not yet been told to make durable; a flush missing from a commit shows up
// as a state the commit cannot recover from. A flush that failed (`failFlush`) makes
// nothing durable, and what it covered stays in doubt even after a later flush succeeds
// (the system may have dropped those writes and taken them as done): only the changes
// after the failed flush become durable then.
#pragma once

#include <cstdint>
#include <functional>

namespace kestrand::platform {

inline constexpr int kFaultCrashExitCode = 86;

// One service call that did its work, as an armed plan's `eachCall` sees it.
struct IoCall {
  enum Kind { read, write, flush, cut } kind = read;
  uint64_t offset = 0;  // a cut's new length
  uint64_t length = 0;
};

struct FaultPlan {
  uint64_t failWrite = 0;        // the n-th write fails (ENOSPC unless failErrno says), writing nothing
  bool failLaterWrites = false;  // ... and so does every write after it (a full disk)
  uint64_t shortWrite = 0;       // the n-th write stores only the first half of its bytes
                                 // and reports that count without an error
  uint64_t failRead = 0;         // the n-th read fails (EIO unless failErrno says)
  bool failLaterReads = false;   // ... and so does every read after it (a failing disk)
  uint64_t failFlush = 0;        // the n-th flush fails (EIO unless failErrno says), making nothing durable
  uint64_t failCut = 0;          // the n-th cut fails (EIO unless failErrno says), leaving the length
  int failErrno = 0;             // the error of every failure above; 0 keeps each one's own
  uint64_t crashAfterWrite = 0;  // _exit right after the n-th write
  uint64_t crashAfterFlush = 0;  // _exit right after the n-th flush
  uint64_t crashAfterStep = 0;   // _exit right after the n-th step
  bool loseUnflushed = false;    // a crash also loses writes not yet flushed (see above)
  uint32_t survivorSeed = 0;     // 0: none of them survives; otherwise a subset drawn from it
  std::function<void()> beforeEachWrite = {};  // called before every write: to look at locks then
  // Called while a file is deleted by the open that holds it: with 0 before it is looked
  // at, with 1 once it was found free and right before it goes. To let another process
  // act in those moments.
  std::function<void(int)> duringRemove = {};
  // Called after every read, write, flush and cut: to record what an operation asks of
  // the disk (the removal benchmark replays it to see what the work itself costs).
  std::function<void(const IoCall&)> eachCall = {};
};

struct FaultCounts {
  uint64_t reads = 0;
  uint64_t writes = 0;
  uint64_t flushes = 0;
  uint64_t cuts = 0;
  uint64_t steps = 0;
};

// Arms a plan and restarts the counts at 0. An empty plan only counts, which is how a
// test first measures how many writes and flushes an operation does.
void armFaults(const FaultPlan& plan);
// Back to the default: no faults, no counting. The counts keep their last values.
void disarmFaults();
FaultCounts faultCounts();

// RAII arming for a test's scope.
class ScopedFaults {
 public:
  explicit ScopedFaults(const FaultPlan& plan) { armFaults(plan); }
  ~ScopedFaults() { disarmFaults(); }
  ScopedFaults(const ScopedFaults&) = delete;
  ScopedFaults& operator=(const ScopedFaults&) = delete;
};

namespace fault_detail {
extern bool gArmed;

// What a service is to do instead of its normal work.
enum class Injected { none, fail, shortWrite };

Injected onRead();
Injected onWrite();
Injected onFlush();
Injected onCut();
// The errno an injected failure of a service reports, given the service's own.
int failureErrno(int own);
// Before a write or cut changes a file: remembered while it is not flushed.
void beforeChange(int fd, uint64_t offset, const void* bytes, uint64_t length, bool cut);
// Called after a write, flush or truncation did its work: counts and may crash.
void afterWrite();
// `done`: whether the flush made the file durable.
void afterFlush(int fd, bool done);
void afterTruncate();
void duringRemove(int stage);
void record(const IoCall& call);
}  // namespace fault_detail

// The hooks the services call; free when nothing is armed.
// `fd` is the descriptor the service works on.
inline fault_detail::Injected faultOnRead() {
  if (!fault_detail::gArmed) [[likely]] return fault_detail::Injected::none;
  return fault_detail::onRead();
}
inline fault_detail::Injected faultOnWrite() {
  if (!fault_detail::gArmed) [[likely]] return fault_detail::Injected::none;
  return fault_detail::onWrite();
}
inline fault_detail::Injected faultOnFlush() {
  if (!fault_detail::gArmed) [[likely]] return fault_detail::Injected::none;
  return fault_detail::onFlush();
}
inline fault_detail::Injected faultOnCut() {
  if (!fault_detail::gArmed) [[likely]] return fault_detail::Injected::none;
  return fault_detail::onCut();
}
inline void faultBeforeWrite(int fd, uint64_t offset, const void* bytes, uint64_t length) {
  if (fault_detail::gArmed) [[unlikely]] fault_detail::beforeChange(fd, offset, bytes, length, false);
}
inline void faultBeforeTruncate(int fd, uint64_t length) {
  if (fault_detail::gArmed) [[unlikely]] fault_detail::beforeChange(fd, length, nullptr, 0, true);
}
inline void faultAfterWrite() {
  if (fault_detail::gArmed) [[unlikely]] fault_detail::afterWrite();
}
inline void faultAfterFlush(int fd, bool done) {
  if (fault_detail::gArmed) [[unlikely]] fault_detail::afterFlush(fd, done);
}
inline void faultDuringRemove(int stage) {
  if (fault_detail::gArmed) [[unlikely]] fault_detail::duringRemove(stage);
}
inline void faultAfterTruncate() {
  if (fault_detail::gArmed) [[unlikely]] fault_detail::afterTruncate();
}
inline void faultRecord(IoCall::Kind kind, uint64_t offset, uint64_t length) {
  if (fault_detail::gArmed) [[unlikely]] fault_detail::record(IoCall{kind, offset, length});
}

}  // namespace kestrand::platform

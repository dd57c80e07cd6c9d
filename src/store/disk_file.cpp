#include "store/disk_file.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "store/corruption.h"
#include "store/report_numbers.h"

namespace kestrand {

namespace {

namespace syserr = platform::syserr;

void dropReadAhead(ReadAhead& ahead) {
  for (ReadAhead::Run& run : ahead.runs) run = ReadAhead::Run{};
}

constexpr uint32_t kNumberBytes = 1024;  // number byte of argument m: kLockBase + 1024 + m
// A waiting lock tries this many times at once, then pauses briefly between attempts
// so that a long wait (a commit of another process) does not burn a core.
constexpr int kImmediateAttempts = 3;
constexpr auto kRetryPause = std::chrono::milliseconds(1);

void forEachBlock(uint8_t* buffer, uint32_t length, void (*transform)(const KeySchedule&, uint8_t*),
                  const KeySchedule& key) {
  for (uint32_t at = 0; at < length; at += kCipherBlockBytes) transform(key, buffer + at);
}

// The system error just set by a failed service; never none, so a failure cannot pass
// as success.
SystemError takeFailure() {
  const uint32_t error = platform::takeLastError();
  return SystemError{error != 0 ? error : syserr::kGeneralFailure};
}

platform::OpenMode ownPathMode(uint32_t flags) {
  platform::OpenMode mode;
  mode.read = true;
  mode.write = (flags & 0x3) != 0;  // write only also gets read and write
  switch (flags & 0x30) {
    case 0x20:
      mode.shareRead = true;
      mode.shareWrite = false;
      break;
    case 0x00:  // also 0x40, deny none
      mode.shareRead = true;
      mode.shareWrite = true;
      break;
    default:  // 0x10 deny all, 0x30 deny read
      mode.shareRead = false;
      mode.shareWrite = false;
      break;
  }
  mode.disposition = (flags & kOpenTruncate) != 0 ? platform::Disposition::createAlways
                                                  : platform::Disposition::openAlways;
  return mode;
}

platform::OpenMode existingFileMode(uint32_t flags) {
  platform::OpenMode mode;
  mode.read = (flags & 0x3) != 1;
  mode.write = (flags & 0x3) == 1 || (flags & 0x3) == 2;
  const uint32_t share = flags & 0x70;
  mode.shareRead = share == 0x00 || share == 0x40 || share == 0x20;
  mode.shareWrite = share == 0x00 || share == 0x40 || share == 0x30;
  mode.disposition = platform::Disposition::openExisting;
  return mode;
}

ErrorCode ownPathError(SystemError error) {
  return error.number == syserr::kSharingViolation ? err::kAccessDenied : error.passedOn();
}

ErrorCode existingFileError(SystemError error) {
  switch (error.number) {
    case syserr::kSharingViolation:
      return err::kAccessDenied;
    case syserr::kInvalidName:
      return err::kInvalidFilename;
    case syserr::kBadPathName:
      return err::kPathNotFound;
    default:
      return error.passedOn();
  }
}

struct LockRange {
  uint32_t offset;
  uint32_t length;
};

// Offsets are kLockBase + n in unsigned 32-bit arithmetic: the sum wraps.
LockRange lockRangeOf(const DiskFile& file, uint32_t number, int kind) {
  if (number != 0) return {kLockBase + kNumberBytes + number, 1};
  switch (kind) {
    case kLockWriter:
      return {kLockBase + kWriterByte, 1};
    case kLockReaderSlot:
      return {kLockBase + file.readerSlot, 1};
    default:
      return {kLockBase, kReaderSlots};
  }
}

bool validKind(uint32_t number, int kind) {
  return number != 0 ? kind == 0 : kind == kLockWriter || kind == kLockReaderSlot || kind == kLockAllReaders;
}

}  // namespace

DiskFile::DiskFile() : readerSlot(platform::ticksSinceStart() % kReaderSlots) {}

namespace {
// Opens the name with the flags into the handle; the open flags are kept.
ErrorCode openHandle(DiskFile& file, const std::string& name, uint32_t flags) {
  file.handle.reset();
  file.nameSeen = false;
  const bool ownPath = (flags & kOpenOwnPath) != 0;
  // File names go to the system unchanged: its file services take them as they are.
  platform::setLastError(0);
  const bool opened = file.handle.open(name, ownPath ? ownPathMode(flags) : existingFileMode(flags));
  file.openFlags = flags;
  if (opened) return 0;
  const SystemError error = takeFailure();
  return ownPath ? ownPathError(error) : existingFileError(error);
}
}  // namespace

ErrorCode openDiskFile(DiskFile& file, const std::string& name, uint32_t flags, const std::string& password) {
  file.keySchedule.reset();
  ErrorCode result = openHandle(file, name, flags);
  file.fileName = name;
  if (result == 0 && !password.empty()) file.keySchedule = buildKeySchedule(password);
  return result;
}

ErrorCode reopenDiskFile(DiskFile& file) {
  dropReadAhead(file.readAhead);
  return openHandle(file, file.fileName, file.openFlags);
}

bool diskFileUnlinked(const DiskFile& file) { return file.handle.unlinked(); }

void closeDiskFile(DiskFile& file) {
  dropReadAhead(file.readAhead);
  file.handle.reset();
  file.keySchedule.reset();
  file.fileName.clear();
}

SystemError deleteDiskFile(DiskFile& file) {
  platform::setLastError(0);
  const bool deleted =
      file.handle.valid() ? file.handle.removeWhileOpen(file.fileName) : platform::deleteFile(file.fileName);
  const SystemError result = deleted ? SystemError{} : takeFailure();
  file.handle.reset();  // every lock goes with it, after the name
  return result;
}

namespace {

// How much one read ahead takes: from a few pages of the usual sizes, doubling while a
// run uses at least half of what was read for it, up to a few dozen.
constexpr uint32_t kReadAheadFirstBytes = 16 * 1024;
constexpr uint32_t kReadAheadBytes = 128 * 1024;

// The file's bytes at [offset, offset + length), as stored: from a window when they lie
// in one, else by one read that, when it continues a run, also takes the bytes the run
// is heading for. False when the system call fails; `done` short at the end of the file.
bool readStored(DiskFile& file, uint32_t offset, uint8_t* buffer, uint32_t length, std::size_t& done) {
  ReadAhead& ahead = file.readAhead;
  if (ahead.scopes == 0) return file.handle.readAt(offset, buffer, length, done);
  const uint64_t end = uint64_t(offset) + length;
  auto holds = [&](const ReadAhead::Run& run) {
    return !run.bytes.empty() && offset >= run.start && end <= uint64_t(run.start) + run.bytes.size();
  };
  // The run this read continues (downwards or upwards), or the least recently used one,
  // which it then starts.
  ReadAhead::Run* run = nullptr;
  bool continues = false;
  for (ReadAhead::Run& r : ahead.runs) {
    if (holds(r) || end == r.lastStart || (offset == r.lastEnd && offset != 0)) {
      run = &r;
      continues = true;
      break;
    }
  }
  if (run == nullptr) {
    run = &ahead.runs[0];
    for (ReadAhead::Run& r : ahead.runs)
      if (r.lastUse < run->lastUse) run = &r;
    run->bytes.clear();
  }
  const bool downwards = end == run->lastStart;
  run->lastStart = offset;
  run->lastEnd = uint32_t(end);
  run->lastUse = ++ahead.clock;
  if (!holds(*run) && continues && length < kReadAheadBytes) {
    if (run->size == 0) {
      run->size = kReadAheadFirstBytes;
    } else if (run->served >= run->bytes.size() / 2) {
      run->size = std::min(run->size * 2, kReadAheadBytes);
    } else {
      run->size = std::max(run->size / 2, kReadAheadFirstBytes);
    }
    const uint32_t size = std::max(run->size, length);
    // Block-aligned, so that what is served deciphers block by block as a read would.
    const uint64_t from = downwards ? (end > size ? end - size : 0) : offset;
    const uint64_t to = downwards ? end : std::min<uint64_t>(uint64_t(offset) + size, 0xFFFFFFFFull);
    run->served = 0;
    run->bytes.resize(std::size_t((to - from) / kCipherBlockBytes * kCipherBlockBytes));
    std::size_t got = 0;
    if (!file.handle.readAt(uint32_t(from), run->bytes.data(), run->bytes.size(), got)) {
      run->bytes.clear();
      return false;
    }
    run->start = uint32_t(from);
    run->bytes.resize(got);
    if (!holds(*run)) {  // the file ends inside the request: the part it holds, as a read gives it
      const uint64_t stop = uint64_t(run->start) + got;
      done = stop > offset ? std::size_t(std::min<uint64_t>(stop - offset, length)) : 0;
      if (done != 0) std::memcpy(buffer, run->bytes.data() + (offset - run->start), done);
      return true;
    }
  }
  if (!holds(*run)) return file.handle.readAt(offset, buffer, length, done);
  std::memcpy(buffer, run->bytes.data() + (offset - run->start), length);
  run->served += length;
  done = length;
  return true;
}

// A write or cut makes a window over the same bytes stale.
void overwritten(DiskFile& file, uint64_t from, uint64_t to) {
  for (ReadAhead::Run& run : file.readAhead.runs) {
    if (!run.bytes.empty() && from < uint64_t(run.start) + run.bytes.size() && to > run.start) run.bytes.clear();
  }
}

}  // namespace

SequentialReads::~SequentialReads() {
  if (--file_.readAhead.scopes == 0) dropReadAhead(file_.readAhead);
}

uint32_t readAt(DiskFile& file, uint32_t offset, uint8_t* buffer, uint32_t length) {
  if (length % kCipherBlockBytes != 0) reportCorruption(kReportReadLengthNotBlocks);
  if (!file.handle.valid()) return 0;
  // Positioned reads cannot miss their offset, so report 2341 has no cause here.
  std::size_t done = 0;
  platform::setLastError(0);
  if (!readStored(file, offset, buffer, length, done)) reportCorruption(kReportReadFailed);
  if (done < length) return static_cast<uint32_t>(done);  // left as read, not deciphered
  if (file.keySchedule) forEachBlock(buffer, length, decryptBlock, *file.keySchedule);
  return length;
}

void readExact(DiskFile& file, uint32_t offset, uint8_t* buffer, uint32_t length) {
  if (readAt(file, offset, buffer, length) != length) reportCorruption(kReportShortRead);
}

bool readForCommit(DiskFile& file, uint32_t offset, uint8_t* buffer, uint32_t length) {
  if (file.stickyWriteError) return false;
  if (length % kCipherBlockBytes != 0) reportCorruption(kReportReadLengthNotBlocks);
  if (!file.handle.valid()) {
    file.stickyWriteError = SystemError{syserr::kReadFault};
    return false;
  }
  std::size_t done = 0;
  platform::setLastError(0);
  if (!readStored(file, offset, buffer, length, done)) {
    file.stickyWriteError = takeFailure();
    return false;
  }
  if (done < length) {
    file.stickyWriteError = SystemError{syserr::kReadFault};
    return false;
  }
  if (file.keySchedule) forEachBlock(buffer, length, decryptBlock, *file.keySchedule);
  return true;
}

void writeAt(DiskFile& file, uint32_t offset, uint8_t* buffer, uint32_t length) {
  if (length % kCipherBlockBytes != 0) reportCorruption(kReportWriteLengthNotBlocks);
  if (!file.handle.valid() || file.stickyWriteError) return;
  overwritten(file, offset, uint64_t(offset) + length);
  if (file.keySchedule) forEachBlock(buffer, length, encryptBlock, *file.keySchedule);
  std::size_t done = 0;
  platform::setLastError(0);
  if (!file.handle.writeAt(offset, buffer, length, done)) {
    file.stickyWriteError = takeFailure();
  } else if (done < length) {
    file.stickyWriteError = SystemError{syserr::kAccessDenied};
  }
  if (file.keySchedule) forEachBlock(buffer, length, decryptBlock, *file.keySchedule);
}

void flushFile(DiskFile& file) {
  if (!file.handle.valid()) return;
  platform::setLastError(0);
  if (!file.handle.flush() && !file.stickyWriteError) file.stickyWriteError = takeFailure();
}

void truncateAt(DiskFile& file, uint32_t offset) {
  if (!file.handle.valid()) return;
  overwritten(file, offset, UINT64_MAX);
  platform::setLastError(0);
  (void)file.handle.truncate(offset);
}

uint32_t diskFileSize(DiskFile& file) {
  if (!file.handle.valid()) return 0;
  uint64_t bytes = 0;
  platform::setLastError(0);
  if (!file.handle.size(bytes)) return 0;
  return static_cast<uint32_t>(bytes);  // the low 32 bits
}

SystemError lockByte(DiskFile& file, uint32_t number, int kind, bool wait) {
  if (!validKind(number, kind)) reportCorruption(kReportNumberLockKind);
  if (!file.handle.valid()) return {};
  for (int attempt = 1;; ++attempt) {
    const LockRange range = lockRangeOf(file, number, kind);
    platform::setLastError(0);
    if (file.handle.lockRange(range.offset, range.length)) return {};
    const SystemError error = takeFailure();
    if (number == 0 && kind == kLockReaderSlot) file.readerSlot = (file.readerSlot + 1) % kReaderSlots;
    if (!wait && attempt >= kImmediateAttempts) return error;
    if (attempt >= kImmediateAttempts) {
      // The writer byte and the reader slots as a whole are waited for in the system, so
      // that a process committing in a tight loop cannot keep them from the waiter; a
      // single reader slot is not waited for, the next one is tried instead.
      if (!(number == 0 && kind == kLockReaderSlot)) {
        platform::setLastError(0);
        if (file.handle.lockRangeWaiting(range.offset, range.length)) return {};
      }
      std::this_thread::sleep_for(kRetryPause);
    }
  }
}

void unlockByte(DiskFile& file, uint32_t number, int kind) {
  if (!validKind(number, kind)) reportCorruption(kReportNumberUnlockKind);
  if (!file.handle.valid()) return;
  const LockRange range = lockRangeOf(file, number, kind);
  platform::setLastError(0);
  (void)file.handle.unlockRange(range.offset, range.length);
}

}  // namespace kestrand

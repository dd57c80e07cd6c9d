// The physical data file: positioned transfers in multiples of 64 bytes, enciphered
// on the way when a password is given, flush, cut, size, delete, and the byte-range
// locks through which processes share the file. An invalid handle makes every
// operation a silent no-op (reads give 0 bytes), so a never-opened DataFile works as
// a memory-only store.
//
// Lock protocol (offsets 0x80000000 + n, n added modulo 2^32, 1-byte ranges):
//   n = 0..1022       reader slots: a reading process holds one
//   n = 1023          writer byte: the process in write mode
//   n = 1025 + k      number byte of table or record number k (1024 is never used)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filelayer/error_codes.h"
#include "platform/os_file.h"
#include "store/page_cipher.h"

namespace kestrand {

inline constexpr uint32_t kLockBase = 0x80000000u;
inline constexpr uint32_t kReaderSlots = 1023;
inline constexpr uint32_t kWriterByte = 1023;

// Open flags: access in bits 0-1, sharing in bits 4-6, and:
inline constexpr uint32_t kOpenOwnPath = 0x100;   // the driver's own create-or-open
inline constexpr uint32_t kOpenTruncate = 0x200;  // with 0x100: always a new, empty file

// Lock kinds of lockByte/unlockByte with number 0.
enum LockKind : int { kLockWriter = 0, kLockReaderSlot = 1, kLockAllReaders = 2 };

// File bytes read ahead of runs of reads that follow one another through the file, as
// read (still enciphered): one window per run, a few runs at once (a compaction reads
// the region it fills and the one it empties in turn). Only while a SequentialReads
// scope is open; any write or cut over a window, and the end of the scope, drops it.
// Saves system calls, not reads: every byte served from here is one the file holds at
// that moment, since no other process writes while this one holds the writer byte and
// its commit keeps readers out.
struct ReadAhead {
  struct Run {
    uint32_t start = 0;          // of the window
    std::vector<uint8_t> bytes;  // the window
    uint32_t lastStart = 0;      // the run's last read, to tell its next one
    uint32_t lastEnd = 0;
    uint64_t lastUse = 0;
    uint32_t size = 0;           // of its next window: grows while the run uses what it reads
    uint32_t served = 0;         // bytes served from the window
  };
  static constexpr std::size_t kRuns = 8;
  int scopes = 0;
  uint64_t clock = 0;
  Run runs[kRuns];
};

struct DiskFile {
  DiskFile();  // draws the reader slot: (hundredths of a second since start) mod 1023

  SystemError stickyWriteError;  // first failed write since last cleared; blocks writes
  std::string fileName;          // as given to openDiskFile, kept when the open fails
  uint32_t openFlags = 0;        // as given to openDiskFile: how to open the name again
  uint32_t readerSlot = 0;       // 0..1022
  // The open has found its name still there under an access lock (see lockAndRefresh).
  bool nameSeen = false;
  platform::OsFile handle;       // invalid when not open
  std::optional<KeySchedule> keySchedule;
  ReadAhead readAhead;
};

// While one lives, reads that continue the one before them (upwards or downwards) are
// served from one larger read: a compaction walking a region, a commit reading moved
// pages back. Reads that jump still read exactly what they ask for.
class SequentialReads {
 public:
  explicit SequentialReads(DiskFile& file) : file_(file) { ++file_.readAhead.scopes; }
  ~SequentialReads();
  SequentialReads(const SequentialReads&) = delete;
  SequentialReads& operator=(const SequentialReads&) = delete;

 private:
  DiskFile& file_;
};

// Own path (0x100): read only or read and write, created when missing (0x200: always
// new), a sharing violation given as Access Denied. Otherwise the file must exist: the
// system's sharing violation (32) becomes Access Denied, its invalid name (123) Invalid
// Filename, its bad path name (161) Path Not Found, and any other system error is passed
// on (2, 3, ...). The name is kept either way; a non-empty password gives the key
// schedule.
ErrorCode openDiskFile(DiskFile& file, const std::string& name, uint32_t flags, const std::string& password);
void closeDiskFile(DiskFile& file);
// Opens the stored name again with the stored flags, keeping the key schedule: for a
// file deleted while this process held it, whose name may now stand for a new file.
ErrorCode reopenDiskFile(DiskFile& file);
// Whether the open file has been deleted meanwhile (it has no name left).
bool diskFileUnlinked(const DiskFile& file);
// Deletes the file by its stored name (a symbolic link is followed to the file itself)
// and closes the handle: none or the system error, 32 (sharing violation) while
// anything else holds the file.
// An open file is deleted before its handle closes, so that its locks are held until
// the name is gone.
SystemError deleteDiskFile(DiskFile& file);

// Bytes read; a short read comes back undeciphered. Reports 2272 and 2277 (2341, a
// missed position, cannot arise: reads are positioned by the system call itself).
uint32_t readAt(DiskFile& file, uint32_t offset, uint8_t* buffer, uint32_t length);
// The full length or report 2172.
void readExact(DiskFile& file, uint32_t offset, uint8_t* buffer, uint32_t length);
// The full length, deciphered, or false with the failure (a read fault when the read came
// back short) in the sticky write error: for the commit, which turns a failed read into
// the same outcome as a failed write instead of leaving halfway.
bool readForCommit(DiskFile& file, uint32_t offset, uint8_t* buffer, uint32_t length);
// Failures go to the sticky write error; the buffer comes back unchanged. Report 2286.
void writeAt(DiskFile& file, uint32_t offset, uint8_t* buffer, uint32_t length);
// A failed flush goes to the sticky write error as a failed write does: the system may
// have dropped the writes it covered for good, so nothing may be built on them (no
// header pointing at a commit area, no commit area declared copied home). While the
// sticky write error is set, writes are not attempted.
void flushFile(DiskFile& file);
// Cut errors are ignored: what a failed cut leaves lies behind the used part.
void truncateAt(DiskFile& file, uint32_t offset);
uint32_t diskFileSize(DiskFile& file);

// number != 0: the number byte 1024 + number (kind must be 0: reports 2328/2352).
// number == 0: kind 0 writer byte, 1 this process's reader slot, 2 all reader slots
// (any other kind: the same reports). A failed kind-1 attempt moves the reader slot on.
// Without wait at most three attempts; with wait until granted, pausing briefly between
// attempts after the first three. None or the system error (33, lock violation, when
// the range is taken).
// Locks of one DiskFile do not stack: a range overlapping one it holds is refused.
SystemError lockByte(DiskFile& file, uint32_t number, int kind, bool wait);
void unlockByte(DiskFile& file, uint32_t number, int kind);

}  // namespace kestrand

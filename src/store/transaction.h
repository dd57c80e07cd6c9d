// Multi-file transactions. LOGOUT enrols data files; COMMIT makes all their changes
// durable together, ROLLBACK discards them. A commit over two or more modified files is
// made atomic through a transaction control file: a small data file (no password) that
// holds, as a record keyed by the 4 id bytes (little-endian, no data), the id of every
// such commit whose first phase is in progress. Each file taking part gets a marker
// record (key 0xFF; data: the id little-endian, then the control file's name and a zero
// byte), so that recovery of any one of them can ask the control file whether the
// transaction finished its first phase everywhere (id gone: roll forward) or not (id
// present: roll back).
//
// One control file per transaction. Clearing an id in several control files cannot be
// atomic, and taking several of them in the order files were enrolled lets two
// processes wait for each other; so every commit records its id in exactly one control
// file: the explicit one when set, otherwise the default control file of the directory
// of the first modified file enrolled. A marker names that file by its full name, or by
// the text "C:\kesTranD.TCF" when it is the default control file of the marked file's
// own directory (the form every program reads as "my directory's kestrand.tcf").
// Recovery reads both forms, so files whose ids other programs recorded in one control
// file per directory stay readable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "filelayer/error_state.h"
#include "platform/long_path.h"
#include "store/data_file.h"

namespace kestrand {

// The marker's stand-in for "the default control file of this file's directory"; file
// format, never opened as a name.
inline constexpr char kDefaultControlFileMark[] = "C:\\kesTranD.TCF";
inline constexpr char kDefaultControlFileLeaf[] = "kestrand.tcf";

struct TransactionSet {
  std::optional<std::string> explicitName;
  std::optional<std::string> previousName;  // replaced by the last change, kept for its reply
  DataFile* enrolled = nullptr;             // chain through nextEnrolled, newest first
  bool failed = false;      // a corruption report hit an enrolled file: COMMIT rolls back
  bool committing = false;  // commitTransaction is running
};

// The process's one set.
TransactionSet& transactionSet();

// LOGOUT of one file: from now on its commits, endAccess and truncation wait for the
// transaction. The caller leaves read mode (beginWrite) afterwards.
void enrolDataFile(TransactionSet& set, DataFile& dataFile);
// COMMIT: 0 or the error of the failed step; ends with rollbackTransaction, which
// discards whatever was not committed and gives up every enrolled file's access lock.
// A failed transaction commits nothing and answers File System Error.
ErrorCode commitTransaction(TransactionSet& set);
// ROLLBACK: every enrolled file loses its uncommitted changes and its access lock.
void rollbackTransaction(TransactionSet& set);
// A corruption report unwound an operation on an enrolled file (or the commit itself):
// that file's half-done changes are dropped and the transaction can only roll back; a
// commit that was running is rolled back at once.
void failTransaction(TransactionSet& set, DataFile& dataFile);
// A data file that goes away while enrolled leaves the chain; lost changes fail the
// transaction.
void leaveTransaction(DataFile& dataFile);
// The longest explicit control file name, as the full path it is kept as.
inline constexpr std::size_t kMaxControlFileName = platform::kMaxFullPath;

// Sets (or, with an empty text, removes) the explicit control file name, kept as the
// full path it names now, so that a later change of directory cannot send a commit and
// the recovery of its files to two different control files. The name set before is
// kept as the previous name. Refused (false, nothing changed) while data files are
// enrolled, since their commit must use the control file their markers will name, and
// for a name whose full path is longer than kMaxControlFileName.
bool setControlFileName(TransactionSet& set, const std::string& name);

// The directory part of the data file's name (up to and including its last "/") and
// "kestrand.tcf".
std::string defaultControlFileName(const DataFile& dataFile);

// Asked by recovery while the pending commit's header and relocation list are in place:
// true when the commit belongs to a transaction whose id its control file still holds
// (roll back), false when it has no marker or the id is gone (roll forward), none when
// the control file cannot be consulted (then nothing may be decided).
std::optional<bool> transactionStillOpen(DataFile& dataFile);

}  // namespace kestrand

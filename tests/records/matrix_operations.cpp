/*
 * Builds the small prepared files that the crash and failure tests run each writing operation
 * over, and renders what a program can then read of them. MatrixTable declares one table the way a
 * program would and wraps the driver calls that set, read and dump its records. Each operation
 * function opens what it needs, works and closes, and Steps keeps the first failing code: later
 * steps are skipped, but the close still runs. prepareMatrixFiles fills both files and
 * writingOperations lists the operations. dumpMatrixFiles, matrixProblems, repairMatrixFiles and
 * goOnWithMatrixFiles then inspect, mend and reuse the files, while MatrixDir and the snapshot
 * helpers give each test its own directory and put it back to the prepared bytes.
 */
#include "records/matrix_operations.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

#include "filelayer/declarations.h"
#include "filelayer/field_types.h"
#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "records/table_check.h"
#include "store/corruption.h"
#include "store/data_file.h"
#include "store/page_allocation.h"
#include "store/store_test_support.h"
#include "store/store_checker.h"
#include "support/declared_file.h"
#include "support/temp_dir.h"

namespace kestrand::testing_support {

namespace {

// Length of the NOTES buffer: set() pads and cuts the memo text to it and row() copies exactly
// this many bytes, so both must agree with the addMemo below.
constexpr uint32_t kNotesSize = 600;
constexpr std::intptr_t kBlobNumber = 2;  // memos count from 1: NOTES, then PHOTO

// One table of the matrix files as a program declares it.
class MatrixTable {
 public:
  // The 16-byte record is the group REC over LONG ID at offset 0 and STRING NAME at offsets 4 to
  // 15; byId and byName point into the declaration's keys and are used by get() and dump() for the
  // table's whole life.
  explicit MatrixTable(const std::string& fullName) : table(DeclaredFile::kTable, fullName) {
    table.declareRecord(
        {field(kTypeGroup, 0, 16, "REC", 2), field(kTypeLong, 0, 4, "ID"), field(kTypeString, 4, 12, "NAME")}, 16);
    byId = &table.addKey("BYID", 0, {1});
    byName = &table.addKey("BYNAME", kKeyDup | kKeyNoCase, {2});
    table.addMemo("NOTES", kNotesSize, 0);
    table.addMemo("PHOTO", 0, kMemoBlob);
  }

  // The record buffer, the memo and the BLOB for the next write.
  void set(int32_t id, const std::string& name, const std::string& notes, const std::string& blob) {
    // ID goes into the first four bytes in host byte order, the LONG field at offset 0.
    std::memcpy(table.buffer.data(), &id, 4);
    // NAME is spaced out to its 12 bytes before the copy and a longer name is cut at 12, so no
    // bytes of an earlier record remain.
    std::memset(table.buffer.data() + 4, ' ', 12);
    std::memcpy(table.buffer.data() + 4, name.data(), std::min<std::size_t>(name.size(), 12));
    // The text memo gets the same treatment: spaces over kNotesSize, then the notes, cut at
    // kNotesSize; an empty string leaves it all spaces.
    uint8_t* memo = table.block.memos[0]->buffer;
    std::memset(memo, ' ', kNotesSize);
    std::memcpy(memo, notes.data(), std::min<std::size_t>(notes.size(), kNotesSize));
    pushText("31929");  // the BLOB's size: emptied, then filled
    pushText("0");
    // Setting the size to 0 first empties the BLOB, so a record set with an empty blob string
    // carries none of the previous set()'s bytes.
    table.call(opBlobGetProp, {kBlobNumber});
    if (!blob.empty()) {
      pushText(blob);
      // The take covers positions 0 to size-1, the whole string; it is skipped for an empty
      // string, which would give a last position of -1.
      table.call(opBlobTake, {kBlobNumber, 0, std::intptr_t(blob.size()) - 1});
    }
  }

  // Reads by the unique ID key: the ID is written into the buffer and the key fetch loads the
  // matching record. The error state is cleared first so errorCode() reports this fetch alone;
  // goOnWithMatrixFiles expects err::kRecordNotFound when no record has the ID.
  ErrorCode get(int32_t id) {
    std::memcpy(table.buffer.data(), &id, 4);
    clearError();
    table.callWithKey(opGetFileKey, *byId);
    return errorCode();
  }

  // The record just read: its number, image, memo and BLOB.
  std::string row() {
    // Each line is the record number, a colon, the 16 raw record bytes, the whole padded memo and,
    // for a non-empty BLOB, its bytes from 0 to size-1; binary bytes go in as they are, so dumps
    // are compared byte for byte.
    std::string out = std::to_string(table.call(opPointerFile)) + ":";
    out.append(table.buffer.begin(), table.buffer.end());
    out.append(reinterpret_cast<const char*>(table.block.memos[0]->buffer), kNotesSize);
    const std::intptr_t size = table.call(opBlobSize, {kBlobNumber});
    if (size > 0) {
      table.call(opBlobYield, {kBlobNumber, 0, size - 1});
      out += popText();
    }
    return out + "\n";
  }

  // Every record in record order, then each key's order as record numbers, and counts.
  std::string dump() {
    std::string out;
    // SET positions before the first record in record order; NEXT then runs until it returns any
    // nonzero code.
    table.call(opSetFile);
    while (table.run(opNext) == 0) out += row();
    out += "records " + std::to_string(table.call(opRecordsFile)) + "\n";
    // Each key's order is listed as record numbers followed by the key's own count, so a key
    // lacking entries, as LOOSE's do before a build, shows a shorter list and count than the
    // records line.
    for (KeyDeclaration* key : {byId, byName}) {
      table.callWithKey(opSetKey, *key);
      out += "key";
      while (table.run(opNext) == 0) out += " " + std::to_string(table.call(opPointerFile));
      out += " (" + std::to_string(table.callWithKey(opRecordsKey, *key)) + ")\n";
    }
    return out;
  }

  DeclaredFile table;
  KeyDeclaration* byId = nullptr;
  KeyDeclaration* byName = nullptr;
};

// Appends piece until the text reaches length, then cuts it to exactly length; e.g. "Memo 1 " (7
// characters) for 560 gives exactly 80 copies, while "Memo 11 " (8) gives 70.
std::string repeated(const std::string& piece, std::size_t length) {
  std::string text;
  while (text.size() < length) text += piece;
  return text.substr(0, length);
}

// Byte i is i*7+id, wrapping modulo 256; e.g. id 3 gives 3, 10, 17, ..., so BLOBs of different
// records differ.
std::string blobOf(int32_t id, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = char(i * 7 + id);
  return bytes;
}

// Record `id` of a prepared table: every other one with a memo of three segments, every
// third with a BLOB of two.
void setPrepared(MatrixTable& t, int32_t id) {
  // E.g. id 9 gets NAME "Name9", a 560-byte memo (segments of 256, 256 and 48) and a 300-byte BLOB
  // (4 size bytes plus 300: 260 and 44). Id 12 gets "Smith", a BYNAME duplicate of 4 and 8, no
  // memo and a BLOB.
  t.set(id, id % 4 == 0 ? "Smith" : "Name" + std::to_string(id),
        id % 2 == 1 ? repeated("Memo " + std::to_string(id) + " ", 560) : "", id % 3 == 0 ? blobOf(id, 300) : "");
}

// A table of `records` records; the last `appended` of them APPENDed, so that its keys
// lack their entries until a BUILD or PACK.
void makeTable(const std::string& fullName, int32_t records, int32_t appended = 0) {
  // Ids run 1 to records; those above records - appended use APPEND. E.g. 7 and 3 give ADD for 1
  // to 4 and APPEND for 5 to 7.
  MatrixTable t(fullName);
  ASSERT_EQ(t.table.create(), 0) << fullName;
  ASSERT_EQ(t.table.open(), 0) << fullName;
  for (int32_t id = 1; id <= records; ++id) {
    setPrepared(t, id);
    ASSERT_EQ(t.table.run(id > records - appended ? opAppend : opAdd), 0) << fullName << " " << id;
  }
  ASSERT_EQ(t.table.close(), 0) << fullName;
}

// Each table is named by its file path, a backslash, '!' and the table name.
std::string people(const MatrixFiles& f) { return f.a + "\\!people"; }
std::string loose(const MatrixFiles& f) { return f.b + "\\!loose"; }
std::string notes(const MatrixFiles& f) { return f.a + "\\!notes"; }

// The first failure of an operation's steps: later steps run only while all went well,
// and the table is always closed.
struct Steps {
  ErrorCode result = 0;
  // Only the first nonzero code is kept; later codes, the close's among them, are dropped once a
  // step failed.
  void operator()(ErrorCode code) {
    if (result == 0) result = code;
  }
};

// Closes after success or failure alike and returns the first failure, so a failing close shows
// only when every step before it succeeded.
ErrorCode closing(MatrixTable& t, Steps& steps) {
  steps(t.table.close());
  return steps.result;
}

// ID 100 is outside the prepared ids 1 to 12, so the ADD does not clash on the unique ID key.
ErrorCode addOne(const MatrixFiles& f) {
  MatrixTable t(people(f));
  Steps steps;
  steps(t.table.open());
  if (steps.result == 0) {
    t.set(100, "Added", repeated("New memo ", 500), blobOf(100, 400));
    steps(t.table.run(opAdd));
  }
  return closing(t, steps);
}

// PUT needs a current record: get(3) reads it first, then set() replaces the buffers, memo and
// BLOB before the write.
ErrorCode putOne(const MatrixFiles& f) {
  MatrixTable t(people(f));
  Steps steps;
  steps(t.table.open());
  if (steps.result == 0) steps(t.get(3));
  if (steps.result == 0) {
    t.set(3, "Changed", "Short memo", blobOf(3, 20));
    steps(t.table.run(opPut));
  }
  return closing(t, steps);
}

ErrorCode deleteOne(const MatrixFiles& f) {
  MatrixTable t(people(f));
  Steps steps;
  steps(t.table.open());
  if (steps.result == 0) steps(t.get(9));  // with a memo and a BLOB
  if (steps.result == 0) steps(t.table.run(opDelete));
  return closing(t, steps);
}

ErrorCode appendOne(const MatrixFiles& f) {
  MatrixTable t(people(f));
  Steps steps;
  steps(t.table.open());
  if (steps.result == 0) {
    t.set(200, "Appended", "Appended memo", blobOf(200, 40));
    steps(t.table.run(opAppend));
  }
  return closing(t, steps);
}

// REMOVE, CREATE, PACK, COPY and RENAME run on a table that is not opened, so their code is
// returned directly without Steps.
ErrorCode removeTable(const MatrixFiles& f) {
  MatrixTable t(notes(f));
  return t.table.remove();
}

ErrorCode createTable(const MatrixFiles& f) {
  MatrixTable t(f.a + "\\!extra");
  return t.table.create();
}

ErrorCode emptyTable(const MatrixFiles& f) {
  MatrixTable t(people(f));
  Steps steps;
  steps(t.table.open(0x22));
  if (steps.result == 0) steps(t.table.run(opEmpty));
  return closing(t, steps);
}

ErrorCode packTable(const MatrixFiles& f) {
  // PACK runs on LOOSE, whose appended records 5 to 7 have no key entries until it rebuilds the
  // keys.
  MatrixTable t(loose(f));
  return t.table.run(opPack);
}

// COPY or RENAME of a table to `target` (a file and a table name).
ErrorCode copyOrRename(const std::string& table, const std::string& target, int32_t op) {
  // The target name goes onto the text stack before the run, which takes it from there.
  MatrixTable t(table);
  pushText(target);
  return t.table.run(op);
}

// The variants inside the file target file A and the across variants target file B. RENAME moves
// NOTES, so PEOPLE stays in file A for the copy.
ErrorCode copyTable(const MatrixFiles& f) { return copyOrRename(people(f), f.a + "\\!peoplecopy", opCopy); }
ErrorCode renameTable(const MatrixFiles& f) { return copyOrRename(notes(f), f.a + "\\!notesmoved", opRename); }
ErrorCode copyAcross(const MatrixFiles& f) { return copyOrRename(people(f), f.b + "\\!peoplecopy", opCopy); }
ErrorCode renameAcross(const MatrixFiles& f) { return copyOrRename(notes(f), f.b + "\\!notesmoved", opRename); }
// A move to another file commits the target first: its first commit is a copy.
ErrorCode copyNotesAcross(const MatrixFiles& f) { return copyOrRename(notes(f), f.b + "\\!notesmoved", opCopy); }

ErrorCode buildKey(const MatrixFiles& f, bool byId) {
  MatrixTable t(loose(f));
  Steps steps;
  steps(t.table.open(0x22));
  if (steps.result == 0) {
    // The build's outcome is read from the error state, which is cleared first so that an earlier
    // error is not reported.
    clearError();
    t.table.callWithKey(opBuildKey, byId ? *t.byId : *t.byName);
    steps(errorCode());
  }
  return closing(t, steps);
}

ErrorCode buildByName(const MatrixFiles& f) { return buildKey(f, false); }
// PACK's first commit: the first key rebuilt.
ErrorCode buildById(const MatrixFiles& f) { return buildKey(f, true); }

// A batch of adds, a change and a deletion, committed together when FLUSH ends it.
ErrorCode streamBatch(const MatrixFiles& f) {
  MatrixTable t(people(f));
  Steps steps;
  steps(t.table.open());
  // After STREAM come the adds of ids 101 to 103 (no memo, then a 300-byte memo, then a 260-byte
  // BLOB), the change of record 5, the deletion of record 6 and, last, FLUSH.
  if (steps.result == 0) steps(t.table.run(opStream));
  // The loop condition stops at the first failure, as the if checks of the other steps do.
  for (int32_t id = 101; id <= 103 && steps.result == 0; ++id) {
    t.set(id, "Streamed", id == 102 ? repeated("Stream ", 300) : "", id == 103 ? blobOf(id, 260) : "");
    steps(t.table.run(opAdd));
  }
  if (steps.result == 0) steps(t.get(5));
  if (steps.result == 0) {
    t.set(5, "Restreamed", "", "");
    steps(t.table.run(opPut));
  }
  if (steps.result == 0) steps(t.get(6));
  if (steps.result == 0) steps(t.table.run(opDelete));
  if (steps.result == 0) steps(t.table.run(opFlush));
  return closing(t, steps);
}

// One transaction over both files: a record added to each, one changed in A.
ErrorCode transaction(const MatrixFiles& f) {
  MatrixTable a(people(f));
  MatrixTable b(f.b + "\\!people");
  Steps steps;
  steps(a.table.open());
  if (steps.result == 0) steps(b.table.open());
  // LOGOUT runs on both tables before any change, so the adds in A and B and the change in A all
  // fall inside it.
  if (steps.result == 0) steps(a.table.run(opLogout));
  if (steps.result == 0) steps(b.table.run(opLogout));
  if (steps.result == 0) {
    a.set(300, "InA", repeated("Both ", 300), "");
    steps(a.table.run(opAdd));
  }
  if (steps.result == 0) {
    b.set(300, "InB", "", blobOf(300, 280));
    steps(b.table.run(opAdd));
  }
  if (steps.result == 0) steps(a.get(7));
  if (steps.result == 0) {
    a.set(7, "Seven", "", "");
    steps(a.table.run(opPut));
  }
  if (steps.result == 0) steps(a.table.run(opCommit));
  if (steps.result == 0) {
    steps(b.table.run(opCommit));  // commits nothing more: it ends the LOGOUT of B's table
  } else {
    // On any failure both tables are rolled back and their codes are ignored, so the returned code
    // stays that of the first failing step.
    a.table.run(opRollback);
    b.table.run(opRollback);
  }
  // B is closed before A, whatever happened; closing() adds A's close and returns the first
  // failure.
  steps(b.table.close());
  return closing(a, steps);
}

std::string dumpFile(const std::string& path) {
  // A missing file, as after a REMOVE or a move, dumps as "absent" rather than failing the check.
  if (!std::filesystem::exists(path)) return "absent\n";
  const TablesCheck check = checkTables(path, "");
  if (check.openError != 0) return "open error " + std::to_string(check.openError) + "\n";
  std::string out;
  // checkTables supplies the stored table names; each is then opened and dumped with this file's
  // fixed declaration, and a table that fails to open is reported by its code while the others are
  // still dumped.
  for (const TableCheck& stored : check.tables) {
    out += "table " + stored.name + "\n";
    MatrixTable t(path + "\\!" + stored.name);
    const ErrorCode opened = t.table.open(0x40);  // read only, deny none: a reader, which never writes
    if (opened != 0) {
      out += "open error " + std::to_string(opened) + "\n";
      continue;
    }
    out += t.dump();
    t.table.close();
  }
  return out;
}

// Store problems come first from checkDataFile, then the table check's open error and problems,
// each line prefixed with the path; a missing file gives nothing.
std::string problemsOf(const std::string& path) {
  if (!std::filesystem::exists(path)) return "";
  std::string out;
  for (const std::string& problem : checkDataFile(path, "").problems) out += path + ": " + problem + "\n";
  const TablesCheck check = checkTables(path, "");
  if (check.openError != 0) out += path + ": open error " + std::to_string(check.openError) + "\n";
  for (const std::string& problem : check.problems) out += path + ": " + problem + "\n";
  for (const TableCheck& table : check.tables) {
    for (const std::string& problem : table.problems) out += path + ": " + problem + "\n";
  }
  return out;
}

}  // namespace

MatrixDir::MatrixDir() {
  // /dev/shm is used only if it is a directory and writable; an error from is_directory lands in
  // ignored and counts as false.
  const std::filesystem::path shm = "/dev/shm";
  std::error_code ignored;
  const std::filesystem::path base = std::filesystem::is_directory(shm, ignored) && ::access("/dev/shm", W_OK) == 0
                                         ? shm
                                         : std::filesystem::temp_directory_path();
  std::string pattern = (base / "kestrand-matrix-XXXXXX").string();
  // mkdtemp replaces the six X's of pattern in place, hence the writable data(); on failure it
  // throws before path_ is set.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

MatrixDir::~MatrixDir() {
  std::error_code ignored;
  // Removes the directory and its contents, with errors caught in ignored so that the destructor
  // does not throw.
  std::filesystem::remove_all(path_, ignored);
}

DirSnapshot snapshotDir(const std::filesystem::path& dir) {
  DirSnapshot snapshot;
  // Only the regular files at the top level are read, keyed by file name; subdirectories are left
  // out.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) snapshot[entry.path().filename().string()] = fileBytes(entry.path().string());
  }
  return snapshot;
}

// Entries whose names the snapshot lacks are removed first, directories included; then every
// snapshotted file is written back whole, so changed files get their old bytes again.
void restoreDir(const std::filesystem::path& dir, const DirSnapshot& snapshot) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!snapshot.contains(entry.path().filename().string())) std::filesystem::remove_all(entry.path());
  }
  for (const auto& [name, bytes] : snapshot) writeBytes((dir / name).string(), bytes);
}

void prepareMatrixFiles(const MatrixFiles& files) {
  // Both files are deleted so that each create starts from nothing. A ends with PEOPLE (12
  // records) and NOTES (6); B ends with PEOPLE (3) and LOOSE (7, of which 5 to 7 are APPENDed).
  for (const std::string& path : {files.a, files.b}) std::filesystem::remove(path);
  makeTable(files.a + "\\!people", 12);
  makeTable(files.a + "\\!notes", 6);
  makeTable(files.b + "\\!people", 3);
  makeTable(files.b + "\\!loose", 7, 3);
}

const std::vector<MatrixOperation>& writingOperations() {
  // Built once, on the first call, as a function-local static; only PACK and RENAMEacross carry a
  // firstCommit step.
  static const std::vector<MatrixOperation> operations = {
      {"ADD", addOne},         {"PUT", putOne},         {"DELETE", deleteOne},
      {"APPEND", appendOne},   {"REMOVE", removeTable}, {"CREATE", createTable},
      {"EMPTY", emptyTable},   {"PACK", packTable, buildById},
      {"COPY", copyTable},     {"RENAME", renameTable}, {"BUILD", buildByName},
      {"COPYacross", copyAcross}, {"RENAMEacross", renameAcross, copyNotesAcross},
      {"STREAM", streamBatch}, {"LOGOUT", transaction},
  };
  return operations;
}

std::string dumpMatrixFiles(const MatrixFiles& files) {
  return "A\n" + dumpFile(files.a) + "B\n" + dumpFile(files.b);
}

std::string matrixProblems(const MatrixFiles& files) { return problemsOf(files.a) + problemsOf(files.b); }

ErrorCode repairMatrixFiles(const MatrixFiles& files) {
  for (const std::string& path : {files.a, files.b}) {
    if (!std::filesystem::exists(path)) continue;
    DataFile dataFile;
    ErrorCode result = 0;
    // The error exit is armed so that a driver failure inside the open arrives as DriverUnwind,
    // mapped here to err::kFileSystemError; it is disarmed afterwards only if it was off before.
    const bool wasArmed = errorExitArmed();
    armErrorExit();
    try {
      result = openForWrite(dataFile, path, kDenyNone | kReadWrite);
      if (result == 0) truncateToUsed(dataFile);
      destroyDataFile(dataFile);
    } catch (const DriverUnwind&) {
      result = err::kFileSystemError;
    }
    if (!wasArmed) disarmErrorExit();
    // The first file that fails ends the loop with its code; a missing file was skipped above.
    if (result != 0) return result;
  }
  return 0;
}

ErrorCode goOnWithMatrixFiles(const MatrixFiles& files) {
  MatrixTable t(files.a + "\\!people");
  Steps steps;
  steps(t.table.open());
  if (steps.result == 0) {
    // Only err::kRecordNotFound is forgiven; any other failure of the read stops before the add.
    steps(t.get(1));  // no operation of the catalogue deletes it, EMPTY and REMOVE aside
    if (steps.result == err::kRecordNotFound) steps.result = 0;
  }
  if (steps.result == 0) {
    // ID 500 is used by no operation of the catalogue, so the ADD does not clash on the ID key.
    t.set(500, "Later", "Later memo", blobOf(500, 30));
    steps(t.table.run(opAdd));
  }
  return closing(t, steps);
}

}  // namespace kestrand::testing_support

// One table of a data file opened for reading, read only and denying nothing, so that
// kst is safe beside the programs that use the file; or, for the subcommands that
// change a table, with the mode they need. The table is first opened without a
// declaration, which makes the driver read the stored definition; kst then declares
// the record, memos and keys that definition describes, as any program does, and
// reads and writes records, memos and BLOBs through the ordinary operations. A table
// kst creates is declared from a definition it was given.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kst/driver_failure.h"
#include "app/kst/table_definition.h"
#include "filelayer/declarations.h"
#include "filelayer/file_control_block.h"

namespace kestrand::kst {

// Read only, deny none: what a reader beside running programs opens with.
inline constexpr uint32_t kReadShared = 0x40;

// The full table name the driver takes: the path, the separator, the table name
// (Windows-1252, as stored).
std::string fullTableName(const std::string& path, const std::string& table);

class OpenedTable {
 public:
  OpenedTable() = default;
  ~OpenedTable();
  OpenedTable(const OpenedTable&) = delete;
  OpenedTable& operator=(const OpenedTable&) = delete;

  // Opens `table` of the data file at `path`; the failure of the step that failed. May
  // be called again, after a failure too. `mode` is the open's mode word: reading and
  // denying nothing unless a subcommand that changes the table asks for more.
  DriverFailure open(const std::string& path, const std::string& table, const std::string& password,
                     uint32_t mode = kReadShared);

  // Creates table `definition.table` in the data file at `path` (the file too, when it
  // is missing) through the driver's CREATE, declared as `definition` says; then opens
  // it with `mode`. A table of that name is replaced: the caller makes sure there is
  // none.
  DriverFailure create(const std::string& path, const TableDefinition& definition, const std::string& password,
                       uint32_t mode);

  // Closes the table: the failure of the close, which may commit what is pending.
  DriverFailure close();

  // Runs operation `code` on the open table, with `args` after the block.
  DriverFailure operate(int32_t code, std::initializer_list<std::intptr_t> args = {});
  // Sets file property `number` (its decimal text) of the open table to `value`.
  DriverFailure setProperty(const char* number, const std::string& value);
  // Gives BLOB m (0-based) of the record being written the bytes `bytes`.
  DriverFailure setBlob(std::size_t m, const std::string& bytes);
  // The argument that names key `key` (0-based) to an operation that takes a key.
  std::intptr_t keyArgument(std::size_t key) const { return reinterpret_cast<std::intptr_t>(keys_.at(key).get()); }
  // The record buffer, for an operation that writes the record.
  uint8_t* recordBuffer() { return buffer_.data(); }
  // The buffer of memo m (0-based, text or BINARY), its size the memo's declared size;
  // none for a BLOB.
  uint8_t* memoBuffer(std::size_t m) { return memos_.at(m)->buffer; }

  const TableDefinition& definition() const { return definition_; }
  // The password the table was opened with.
  const std::string& password() const { return password_; }

  // The table's record count; the failure when it cannot be had.
  DriverFailure recordCount(uint32_t& count);

  // Starts a pass in record order, or in the order of key `key` (0-based).
  DriverFailure start(std::optional<std::size_t> key);
  // The next record of the pass: true when one was read, false at the end or on a
  // failure (then failure() says which).
  bool next();
  const DriverFailure& failure() const { return failure_; }
  // Gives the reader's access back until the next record is read: before kst does
  // something that may wait (writing to a pipe nobody reads yet), so that no commit of
  // another process waits for it.
  void pause();

  // The number of the record just read.
  uint32_t recordNumber();
  // The record just read, its length the definition's record length.
  const uint8_t* record() const { return buffer_.data(); }
  // Memo or BLOB m (0-based) of the record just read: a memo's whole buffer (the
  // driver pads it with spaces), a BLOB's bytes.
  std::string memo(std::size_t m);

 private:
  void reset(const std::string& path, const std::string& table, const std::string& password, uint32_t mode);
  void readDefinition();
  void declare();

  std::string name_;
  std::string password_;
  TableDefinition definition_;
  // The declarations kst makes from the definition; their texts live here too.
  std::vector<FieldDeclaration> entries_;
  RecordDeclaration record_;
  std::vector<uint8_t> buffer_;
  std::deque<std::string> texts_;
  std::deque<std::vector<int32_t>> components_;
  std::vector<std::unique_ptr<KeyDeclaration>> keys_;
  std::vector<KeyDeclaration*> keyList_;
  std::vector<std::unique_ptr<MemoDeclaration>> memos_;
  std::vector<MemoDeclaration*> memoList_;
  FileControlBlock block_;
  bool open_ = false;
  uint32_t mode_ = kReadShared;
  bool streaming_ = false;  // a pass runs under STREAM
  DriverFailure failure_;
};

// The names of a data file's tables (Windows-1252, as stored), in the order of the
// names; the failure when the file cannot be read.
DriverFailure listTables(const std::string& path, const std::string& password, std::vector<std::string>& names);

}  // namespace kestrand::kst

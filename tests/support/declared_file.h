// A file declared to the Kestrand driver the way a program declares one: a
// FileControlBlock with the variables it names. Two shapes:
//   - the driver tests' file (the default): a fixed-length name variable, a small
//     record (a LONG and a STRING(10)), one key on the LONG, one dynamic index and one
//     text memo;
//   - a table of the table tests (kTable): a NUL-terminated name, the password as the
//     owner, the CREATE attribute, the plain record of makeTables (LONG ID, STRING TEXT,
//     16 bytes), no keys or memos.
// Tests change the declaration before the first operation when they need another.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "driver/driver_context.h"
#include "filelayer/error_state.h"
#include "filelayer/file_control_block.h"

namespace kestrand::testing_support {

FieldDeclaration field(uint8_t type, uint32_t offset, uint32_t size, const char* label, uint32_t groupEntries = 0);

class DeclaredFile {
 public:
  struct TableShape {};
  static constexpr TableShape kTable{};

  explicit DeclaredFile(std::string name = "C:\\DATA\\SHOP.KST\\!CUSTOMERS");
  DeclaredFile(TableShape, const std::string& fullName, const std::string& password = "");
  ~DeclaredFile();  // destroys a context that is left
  DeclaredFile(const DeclaredFile&) = delete;
  DeclaredFile& operator=(const DeclaredFile&) = delete;

  // A NUL-terminated name from now on.
  void setName(const std::string& fullName);
  // Replaces the record declaration: entries[0] is the record's GROUP.
  void declareRecord(std::vector<FieldDeclaration> entries, uint32_t recordLength);
  // LONG ID, STRING TEXT: recordLength bytes in all.
  void declarePlainRecord(uint32_t recordLength);
  void declareNoRecord();
  void declareNoKeysOrMemos();
  // Component numbers count the record's members from 1; negative is descending.
  // A null external name is absent.
  KeyDeclaration& addKey(const char* label, uint32_t flags, std::vector<int32_t> components,
                         const char* externalName = nullptr);
  MemoDeclaration& addMemo(const char* label, uint32_t size, uint8_t flags, const char* externalName = nullptr);

  // The operation's result word.
  std::intptr_t call(int32_t code, std::initializer_list<std::intptr_t> args = {});
  std::intptr_t callWithKey(int32_t code, KeyDeclaration& key, std::intptr_t second = 0);
  // The error code the operation left (the error state is cleared first).
  ErrorCode run(int32_t code, std::initializer_list<std::intptr_t> args = {});
  ErrorCode create();
  ErrorCode open(uint32_t mode = 0x42);
  ErrorCode close();
  ErrorCode remove();

  DriverContext* context() const { return block.context; }
  // Creates the context through a harmless operation and sets its OptionFlags.
  DriverContext& contextWithFlags(OptionFlags flags);

  FileControlBlock block;
  std::string nameVariable;  // fixed-length and space-padded, or NUL-terminated after setName
  std::vector<FieldDeclaration> entries;
  RecordDeclaration record;
  std::vector<uint8_t> buffer;
  // The driver shape's declarations (declared in the table shape too, but not given).
  int32_t keyComponents[1] = {1};
  KeyDeclaration key;
  KeyDeclaration dynamicIndex;
  MemoDeclaration memo;

 private:
  std::string owner_;
  uint8_t bufferFill_ = 0xAA;  // what a new record buffer holds
  std::deque<std::vector<int32_t>> components_;
  std::deque<KeyDeclaration> addedKeys_;
  std::vector<KeyDeclaration*> keyList_;
  std::deque<MemoDeclaration> addedMemos_;
  std::vector<MemoDeclaration*> memoList_;
};

// Leaves the process-wide state (errors, text stack, messages, registry) as it found it.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

std::string clipped(std::string_view text);

}  // namespace kestrand::testing_support

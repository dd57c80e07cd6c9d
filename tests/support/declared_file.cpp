/*
 * Builds the FileControlBlock that tests hand to the driver, together with the variables it points
 * into: the name, the record fields and buffer, and the key and memo lists. Every pointer in the
 * block refers to a member of this object, so the object has to outlive each driver call made on
 * it and is never copied. Keys and memos added later live in deques, whose elements stay where
 * they are as the deques grow, while the pointer vectors are written back into the block after
 * each change. DriverTest resets the error state, text stack and messages around each test and
 * destroys files still registered.
 */
#include "support/declared_file.h"

#include "filelayer/call_driver.h"
#include "filelayer/error_state.h"
#include "filelayer/field_types.h"
#include "filelayer/file_registry.h"
#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "runtime/clip.h"
#include "runtime/message_queue.h"
#include "support/test_driver.h"

namespace kestrand::testing_support {

// declareField builds the entry; groupEntries is then set to the member count for a GROUP (2 in
// the records here) and left at 0 for plain fields.
FieldDeclaration field(uint8_t type, uint32_t offset, uint32_t size, const char* label, uint32_t groupEntries) {
  FieldDeclaration entry = declareField(type, offset, size, label);
  entry.groupEntries = groupEntries;
  return entry;
}

DeclaredFile::DeclaredFile(std::string name) : nameVariable(std::move(name)) {
  // Pads or cuts the name to 64 characters with spaces; the block's name length is that 64, not a
  // NUL terminator.
  nameVariable.resize(64, ' ');
  block.driver = testDriverEntry;
  block.name = {nameVariable.c_str(), static_cast<int32_t>(nameVariable.size())};
  // The GROUP spans the 14-byte record: ID is a 4-byte LONG at offset 0 and NAME a 10-byte STRING
  // at offset 4, so 4 + 10 = 14.
  declareRecord({field(kTypeGroup, 0, 14, "REC", 2), field(kTypeLong, 0, 4, "ID"), field(kTypeString, 4, 10, "NAME")},
                14);
  key.label = {"BYID", kTextNulTerminated};
  key.componentCount = 1;
  // keyComponents holds 1, the first record member, so the key is on ID.
  key.components = keyComponents;
  key.file = &block;
  dynamicIndex.label = {"DYN", kTextNulTerminated};
  dynamicIndex.flags = kKeyIndex;
  dynamicIndex.file = &block;
  memo.label = {"NOTES", kTextNulTerminated};
  memo.size = 8;
  // block.keys and block.memos point into these vectors, so they must be taken again whenever the
  // vectors may have moved.
  keyList_ = {&key, &dynamicIndex};
  memoList_ = {&memo};
  block.keyCount = 2;
  block.keys = keyList_.data();
  block.memoCount = 1;
  block.memos = memoList_.data();
}

DeclaredFile::DeclaredFile(TableShape, const std::string& fullName, const std::string& password)
    : owner_(password), bufferFill_(0) {
  setName(fullName);
  block.driver = testDriverEntry;
  block.owner = {owner_.c_str(), kTextNulTerminated};
  // ENCRYPT is added only when a password is given; the password is also the NUL-terminated owner.
  block.attributes = kAttrCreate | (password.empty() ? 0 : kAttrEncrypt);
  declarePlainRecord(16);
}

DeclaredFile::~DeclaredFile() {
  // opDestroy is sent only when the driver made a context; the file is unregistered in either
  // case.
  if (block.context != nullptr) callDriver(opDestroy, block, {0});
  unregisterFile(block);
}

void DeclaredFile::setName(const std::string& fullName) {
  nameVariable = fullName;
  // The block points into nameVariable, so any later change to the name has to go through setName
  // again.
  block.name = {nameVariable.c_str(), kTextNulTerminated};
}

void DeclaredFile::declareRecord(std::vector<FieldDeclaration> list, uint32_t recordLength) {
  entries = std::move(list);
  record = {entries.data(), static_cast<uint32_t>(entries.size())};
  // The buffer is recordLength bytes of bufferFill_: 0xAA by default, 0 for tables.
  buffer.assign(recordLength, bufferFill_);
  block.record = &record;
  block.recordLength = recordLength;
  block.recordBuffer = buffer.data();
}

void DeclaredFile::declarePlainRecord(uint32_t recordLength) {
  // With recordLength 16, TEXT is 12 bytes at offset 4; recordLength has to be at least 4.
  declareRecord({field(kTypeGroup, 0, recordLength, "REC", 2), field(kTypeLong, 0, 4, "ID"),
                 field(kTypeString, 4, recordLength - 4, "TEXT")},
                recordLength);
}

void DeclaredFile::declareNoRecord() {
  block.record = nullptr;
  block.recordLength = 0;
  block.recordBuffer = nullptr;
}

void DeclaredFile::declareNoKeysOrMemos() {
  keyList_.clear();
  memoList_.clear();
  block.keyCount = 0;
  block.keys = nullptr;
  block.memoCount = 0;
  block.memos = nullptr;
}

KeyDeclaration& DeclaredFile::addKey(const char* label, uint32_t flags, std::vector<int32_t> components,
                                     const char* externalName) {
  // Taken from a deque, the component numbers stay in place as more keys are added, so the key's
  // components pointer stays valid; an empty list gives a null pointer.
  std::vector<int32_t>& numbers = components_.emplace_back(std::move(components));
  KeyDeclaration& added = addedKeys_.emplace_back();
  added.label = {label, kTextNulTerminated};
  if (externalName != nullptr) added.externalName = {externalName, kTextNulTerminated};
  added.flags = flags;
  added.componentCount = uint8_t(numbers.size());
  added.components = numbers.empty() ? nullptr : numbers.data();
  added.file = &block;
  keyList_.push_back(&added);
  // push_back may move the pointer array, so block.keys is taken again after each addition.
  block.keys = keyList_.data();
  block.keyCount = uint8_t(keyList_.size());
  return added;
}

MemoDeclaration& DeclaredFile::addMemo(const char* label, uint32_t size, uint8_t flags, const char* externalName) {
  MemoDeclaration& added = addedMemos_.emplace_back();
  added.label = {label, kTextNulTerminated};
  if (externalName != nullptr) added.externalName = {externalName, kTextNulTerminated};
  added.size = size;
  added.flags = flags;
  memoList_.push_back(&added);
  block.memos = memoList_.data();
  block.memoCount = uint8_t(memoList_.size());
  return added;
}

// Returns the driver's result word and leaves the error state as it is.
std::intptr_t DeclaredFile::call(int32_t code, std::initializer_list<std::intptr_t> args) {
  return callDriver(code, block, args);
}

std::intptr_t DeclaredFile::callWithKey(int32_t code, KeyDeclaration& keyDeclaration, std::intptr_t second) {
  return callDriver(code, block, {reinterpret_cast<std::intptr_t>(&keyDeclaration), second});
}

ErrorCode DeclaredFile::run(int32_t code, std::initializer_list<std::intptr_t> args) {
  // Clearing first means the returned code belongs to this operation alone; the result word is
  // dropped.
  clearError();
  callDriver(code, block, args);
  return errorCode();
}

ErrorCode DeclaredFile::create() { return run(opCreate); }
ErrorCode DeclaredFile::open(uint32_t mode) { return run(opOpen, {std::intptr_t(mode)}); }
ErrorCode DeclaredFile::close() { return run(opClose); }
ErrorCode DeclaredFile::remove() { return run(opRemove); }

DriverContext& DeclaredFile::contextWithFlags(OptionFlags flags) {
  // opStream serves only to make the context; clearError below removes any error it left, so the
  // caller's next run starts clean.
  if (block.context == nullptr) call(opStream);  // creates the context; refused while closed
  EXPECT_NE(block.context, nullptr);
  block.context->optionFlags = flags;
  clearError();
  return *block.context;
}

void DriverTest::SetUp() {
  clearError();
  clearTextStack();
  runtime::discardMessages();
}

void DriverTest::TearDown() {
  // Destroys every file still registered with the driver before the shared state is cleared again.
  destroyRegisteredFiles();
  clearTextStack();
  clearError();
  runtime::discardMessages();
}

std::string clipped(std::string_view text) { return runtime::CLIP(text); }

}  // namespace kestrand::testing_support

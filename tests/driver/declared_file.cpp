/*
 * Builds and drives the test file declarations and the fixture shared by the driver tests. A
 * DeclaredFile owns its name, record entries, buffer, keys and memos, and points its FileBlock at
 * them, so the block is only valid while the object lives. It calls the driver through callDriver
 * and destroys any context, and unregisters the block, when it goes away. DriverTest clears the
 * error, the text stack and the message queue around each test, so no state carries from one test
 * to the next.
 */
#include "driver/declared_file.h"

#include "support/test_driver.h"
#include "filelayer/call_driver.h"
#include "filelayer/error_state.h"
#include "filelayer/field_types.h"
#include "filelayer/file_registry.h"
#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "runtime/clip.h"
#include "runtime/message_queue.h"

namespace kestrand::testing_support {

// Adds the member count that declareField does not set, which GROUP entries need to say how many
// entries follow them.
FieldDeclaration field(uint8_t type, uint32_t offset, uint32_t size, const char* label, uint32_t groupEntries) {
  FieldDeclaration entry = declareField(type, offset, size, label);
  entry.groupEntries = groupEntries;
  return entry;
}

DeclaredFile::DeclaredFile(std::string name) : nameVariable(std::move(name)) {
  // The name is padded with spaces to 64 characters, and the block's name length includes the
  // padding.
  nameVariable.resize(64, ' ');
  block.driver = testDriverEntry;
  block.name = {nameVariable.c_str(), static_cast<int32_t>(nameVariable.size())};
  // Default record: a GROUP of 2 entries, then a LONG ID at offset 0 and a STRING(10) NAME at
  // offset 4, 14 bytes in all.
  declareRecord({field(kTypeGroup, 0, 14, "REC", 2), field(kTypeLong, 0, 4, "ID"), field(kTypeString, 4, 10, "NAME")},
                14);
  key.label = {"BYID", kTextNulTerminated};
  key.componentCount = 1;
  key.components = keyComponents;
  key.file = &block;
  dynamicIndex.label = {"DYN", kTextNulTerminated};
  dynamicIndex.flags = kKeyIndex;
  dynamicIndex.file = &block;
  memo.label = {"NOTES", kTextNulTerminated};
  memo.size = 8;
  block.keyCount = 2;
  block.keys = keys;
  block.memoCount = 1;
  block.memos = memos;
}

DeclaredFile::~DeclaredFile() {
  // The context is destroyed through the driver's opDestroy before unregistering, so handlers see
  // a normal destroy.
  if (block.context != nullptr) callDriver(opDestroy, block, {0});
  unregisterFile(block);
}

void DeclaredFile::declareRecord(std::vector<FieldDeclaration> list, uint32_t recordLength) {
  entries = std::move(list);
  // record points into entries, so redeclaring replaces both, and the entries live as long as this
  // object.
  record = {entries.data(), static_cast<uint32_t>(entries.size())};
  // Filling with 0xAA lets tests tell bytes the driver never wrote from bytes it cleared.
  buffer.assign(recordLength, 0xAA);
  block.record = &record;
  block.recordLength = recordLength;
  block.recordBuffer = buffer.data();
}

void DeclaredFile::declareNoKeysOrMemos() {
  block.keyCount = 0;
  block.keys = nullptr;
  block.memoCount = 0;
  block.memos = nullptr;
}

std::intptr_t DeclaredFile::call(int32_t code, std::initializer_list<std::intptr_t> args) {
  return callDriver(code, block, args);
}

std::intptr_t DeclaredFile::callWithKey(int32_t code, KeyDeclaration& keyDeclaration, std::intptr_t second) {
  return callDriver(code, block, {reinterpret_cast<std::intptr_t>(&keyDeclaration), second});
}

DriverContext& DeclaredFile::contextWithFlags(OptionFlags flags) {
  // The context comes into being on the first operation. Its error, such as a refusal while
  // closed, is cleared below so that only the flags set here matter.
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
  // Registered files are destroyed before the text stack and the error are cleared, so anything
  // the destroys leave behind is cleared too.
  destroyRegisteredFiles();
  clearTextStack();
  clearError();
  runtime::discardMessages();
}

std::string clipped(std::string_view text) { return runtime::CLIP(text); }

}  // namespace kestrand::testing_support

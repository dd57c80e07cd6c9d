/*
 * Drives one table of a data file through a FileControlBlock whose driver is the Kestrand entry
 * point. OpenedTable holds the block together with the storage it points into: declaration
 * entries, copied texts, memo and key declarations with their component numbers, and the record
 * buffer. reset clears these and declare rebuilds them. open opens twice: first in shared read
 * without a declaration to learn the stored definition, then with that definition declared in the
 * requested mode. create declares a given definition, creates, then opens. Records are read by
 * start, then next until it returns false.
 */
#include "app/kst/opened_table.h"

#include <filesystem>

#include "driver/driver_context.h"
#include "engine/kestrand_entry.h"
#include "filelayer/call_driver.h"
#include "filelayer/error_state.h"
#include "filelayer/field_types.h"
#include "filelayer/full_name.h"
#include "filelayer/mode_word.h"
#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "runtime/program_queue.h"
#include "tables/table_name.h"

namespace kestrand::kst {

namespace {

// kReadShared is read only with no denial; it is the mode of the definition-reading open and of
// the listTables probe.
static_assert(kReadShared == (mode::kReadOnly | mode::kDenyNone));
constexpr const char* kOemProperty = "29464";

// One operation on a block: its failure, code 0 when it succeeded.
DriverFailure run(FileControlBlock& block, int32_t code, std::initializer_list<std::intptr_t> args = {}) {
  if (errorCode() != 0) clearError();  // clearing blanks every text: only when needed
  callDriver(code, block, args);
  return currentFailure();
}

// A file property of an open block, as the driver answers it.
std::string fileProperty(FileControlBlock& block, const char* number) {
  pushText(number);
  callDriver(opGetProperty, block, {0});
  return popText();
}

// Pushes the number, then the value. The outcome is left in the error state for the caller.
void setFileProperty(FileControlBlock& block, const char* number, const std::string& value) {
  pushText(number);
  pushText(value);
  callDriver(opSetProperty, block, {0});
}

// The five shared bits pass through unchanged, and either the stored index or dynamic bit becomes
// kKeyIndex. Any other bit is dropped.
uint32_t storedKeyFlagsToDeclared(uint8_t stored) {
  uint32_t flags = stored & (kStoredKeyDup | kStoredKeyOpt | kStoredKeyNoCase | kStoredKeyPassed | kStoredKeyPrimary);
  if (stored & (kStoredKeyIndex | kStoredKeyDynamic)) flags |= kKeyIndex;
  return flags;
}

// Whether the data file the driver would open for `path` is there.
bool dataFileExists(const std::string& path) {
  std::string completed;
  if (completeFilePath(path, kDataFileExtension, completed) != 0) return false;
  std::error_code ignored;
  return std::filesystem::is_regular_file(resolveDataFilePath(completed), ignored);
}

}  // namespace

std::string fullTableName(const std::string& path, const std::string& table) {
  return path + std::string(kTableSeparator) + table;
}

// A context means the driver built the block, so it is closed if still open and then destroyed.
OpenedTable::~OpenedTable() {
  if (block_.context != nullptr) {
    if (open_) callDriver(opClose, block_);
    callDriver(opDestroy, block_, {0});
  }
}

void OpenedTable::reset(const std::string& path, const std::string& table, const std::string& password,
                        uint32_t mode) {
  // Also after an open that failed: everything starts afresh.
  if (block_.context != nullptr) {
    if (open_) callDriver(opClose, block_);
    callDriver(opDestroy, block_, {0});
  }
  open_ = false;
  streaming_ = false;
  // name_ and password_ are members, so the name and owner set below point at text that lives
  // until the next reset or the destructor.
  block_ = FileControlBlock{};
  definition_ = TableDefinition{};
  entries_.clear();
  texts_.clear();
  components_.clear();
  keys_.clear();
  keyList_.clear();
  memos_.clear();
  memoList_.clear();
  name_ = fullTableName(path, table);
  mode_ = mode;
  password_ = password;
  definition_.table = table;
  block_.driver = kestrandDriverEntry;
  block_.name = {name_.c_str(), kTextNulTerminated};
  block_.owner = {password_.c_str(), kTextNulTerminated};
  block_.flags = kBlockNoLog;
}

DriverFailure OpenedTable::create(const std::string& path, const TableDefinition& definition,
                                  const std::string& password, uint32_t mode) {
  reset(path, definition.table, password, mode);
  definition_ = definition;
  declare();
  // The file's attributes follow the definition's OEM flag and whether a password is given.
  block_.attributes = uint8_t(kAttrCreate | (definition.oem ? kAttrOem : 0) | (password.empty() ? 0 : kAttrEncrypt));
  DriverFailure failure = run(block_, opCreate);
  if (!failure) failure = run(block_, opOpen, {mode_});
  // A failed create or open is destroyed without a close, and open_ stays false.
  if (failure) {
    callDriver(opDestroy, block_, {0});
    return failure;
  }
  open_ = true;
  const std::string& canonical = block_.context->name;
  const std::string& table = definition.table;
  // As in open, takes the driver's spelling of the table name from the end of the block's name.
  if (canonical.size() >= table.size()) definition_.table = canonical.substr(canonical.size() - table.size());
  // As in open, the property is set to "0" so strings pass in their stored bytes.
  if (definition_.oem) setFileProperty(block_, kOemProperty, "0");
  return {};
}

DriverFailure OpenedTable::open(const std::string& path, const std::string& table, const std::string& password,
                                uint32_t mode) {
  reset(path, table, password, mode);

  // Without a declaration the open takes the stored one.
  if (DriverFailure failure = run(block_, opOpen, {kReadShared})) {
    callDriver(opDestroy, block_, {0});
    return failure;
  }
  // Reads from the context of this first open, before that open is destroyed.
  readDefinition();
  // The name as stored: the driver upper-cased it (one byte for one), and the
  // context's name ends with it after the open.
  const std::string& canonical = block_.context->name;
  if (canonical.size() >= table.size()) definition_.table = canonical.substr(canonical.size() - table.size());
  // Asked while the first open still holds the file; only "1" marks an OEM table.
  definition_.oem = fileProperty(block_, kOemProperty) == "1";
  callDriver(opClose, block_);
  callDriver(opDestroy, block_, {0});

  // The second open declares what the first one found, in the caller's mode.
  declare();
  if (DriverFailure failure = run(block_, opOpen, {mode_})) {
    callDriver(opDestroy, block_, {0});
    return failure;
  }
  open_ = true;
  // The strings as stored: kst converts code page 437 to UTF-8 itself, which keeps the
  // characters Windows-1252 does not have.
  if (definition_.oem) setFileProperty(block_, kOemProperty, "0");
  return {};
}

// Copies the driver's view of fields, memos and keys. Group membership is worked out only once all
// fields are in.
void OpenedTable::readDefinition() {
  const DriverContext& ctx = *block_.context;
  definition_.recordLength = ctx.recordLength;
  for (const FieldDescriptor& f : ctx.fields) {
    StoredField field;
    field.type = f.type;
    field.offset = f.offset;
    field.name = f.name;
    field.elements = f.elementCount;
    field.size = f.size;
    field.over = f.over != 0;
    field.places = f.decimalPlaces;
    field.decimalBytes = f.decimalBytes;
    field.stringLength = f.stringLength;
    field.picture = f.picture;
    definition_.fields.push_back(std::move(field));
  }
  placeFieldsInGroups(definition_.fields);
  for (const auto& m : ctx.memos) {
    definition_.memos.push_back({m->externalName, m->label, m->size, m->flags});
  }
  for (const auto& k : ctx.keys) {
    StoredKey key{k->externalName, k->label, k->flags, {}};
    for (const KeyComponent& c : k->components) {
      // A component's field number is its field's index in the context's array: a pointer to the
      // third field gives 2.
      key.components.push_back({uint32_t(c.field - ctx.fields.data()), c.descending});
    }
    definition_.keys.push_back(std::move(key));
  }
}

void OpenedTable::declare() {
  const TableDefinition& d = definition_;
  entries_.clear();
  // The first entry is a group spanning the whole record, followed by one entry per field.
  entries_.push_back(declareGroup(0, d.recordLength, "RECORD", uint32_t(d.fields.size())));
  for (const StoredField& f : d.fields) {
    // Names and pictures are copied into texts_, which the declaration entries point into.
    FieldDeclaration entry = declareField(f.type, f.offset, f.elementSize(), texts_.emplace_back(f.name).c_str());
    if (f.elements > 1) entry.dimensions[0] = f.elements;
    entry.places = f.places;
    entry.picture = texts_.emplace_back(f.picture).c_str();
    entry.groupEntries = f.groupEntries;
    entries_.push_back(entry);
  }
  record_ = {entries_.data(), uint32_t(entries_.size())};
  buffer_.assign(d.recordLength, 0);

  auto text = [&](const std::optional<std::string>& value) -> TextReference {
    if (!value) return {};
    return {texts_.emplace_back(*value).c_str(), kTextNulTerminated};
  };
  for (const StoredMemo& m : d.memos) {
    auto memo = std::make_unique<MemoDeclaration>();
    memo->externalName = text(m.externalName);
    memo->label = text(m.label);
    // Only the BINARY and BLOB bits of a stored memo are declared.
    memo->flags = m.flags & (kMemoBinary | kMemoBlob);
    memo->size = m.size;
    memoList_.push_back(memo.get());
    memos_.push_back(std::move(memo));
  }
  for (const StoredKey& k : d.keys) {
    auto key = std::make_unique<KeyDeclaration>();
    key->externalName = text(k.externalName);
    key->label = text(k.label);
    key->flags = storedKeyFlagsToDeclared(k.flags);
    std::vector<int32_t>& numbers = components_.emplace_back();
    for (const StoredComponent& c : k.components) {
      // Declared components are 1-based and negated when descending: field index 2 descending
      // becomes -3.
      const int32_t number = int32_t(c.field) + 1;
      numbers.push_back(c.descending ? -number : number);
    }
    // Counts are narrowed to 8 bits here, and for the block's key and memo counts.
    key->componentCount = uint8_t(numbers.size());
    key->components = numbers.empty() ? nullptr : numbers.data();
    key->file = &block_;
    keyList_.push_back(key.get());
    keys_.push_back(std::move(key));
  }

  // The block points into record_, buffer_ and the key and memo lists, which is why declare
  // rebuilds them all together.
  block_.record = &record_;
  block_.recordLength = d.recordLength;
  block_.recordBuffer = buffer_.data();
  block_.keyCount = uint8_t(keyList_.size());
  block_.keys = keyList_.empty() ? nullptr : keyList_.data();
  block_.memoCount = uint8_t(memoList_.size());
  block_.memos = memoList_.empty() ? nullptr : memoList_.data();
}

DriverFailure OpenedTable::recordCount(uint32_t& count) {
  clearError();
  // The count is the call's return value; the error state says whether it holds.
  count = uint32_t(callDriver(opRecordsFile, block_));
  return currentFailure();
}

DriverFailure OpenedTable::start(std::optional<std::size_t> key) {
  // A new pass forgets the last pass's failure, which would otherwise keep next returning false.
  failure_ = {};
  // Under STREAM the driver keeps the reader's access over a few thousand operations
  // instead of taking and giving it up for every record; a writer's commit waits at
  // most that long. The end of the pass gives it back, and so does pause().
  if (!streaming_) {
    if (DriverFailure failure = run(block_, opStream)) return failure;
    streaming_ = true;
  }
  // An index past the end of keys_ throws out_of_range from at().
  if (key) return run(block_, opSetKey, {reinterpret_cast<std::intptr_t>(keys_.at(*key).get())});
  return run(block_, opSetFile);
}

void OpenedTable::pause() {
  if (!streaming_) return;
  streaming_ = false;
  // A flush failure is kept only when no earlier failure is recorded.
  if (DriverFailure flushed = run(block_, opFlush); flushed && !failure_) failure_ = flushed;
}

// True for each record read. At the end, kRecordNotAvailable becomes no failure and failure_ is
// left empty. On an error, failure_ holds it and later calls return false until start. Either way,
// pause hands the access back.
bool OpenedTable::next() {
  if (failure_) return false;
  if (!streaming_) {
    if (DriverFailure failure = run(block_, opStream)) {
      failure_ = failure;
      return false;
    }
    streaming_ = true;
  }
  DriverFailure result = run(block_, opNext);
  if (result.code == err::kRecordNotAvailable) result = {};
  else if (!result) return true;
  failure_ = result;
  pause();  // the pass is over: the access goes back at once
  return false;
}

DriverFailure OpenedTable::close() {
  if (!open_) return {};
  // The flags are cleared before the call, so a failed close is not tried again.
  open_ = false;
  streaming_ = false;
  return run(block_, opClose);
}

DriverFailure OpenedTable::operate(int32_t code, std::initializer_list<std::intptr_t> args) {
  return run(block_, code, args);
}

DriverFailure OpenedTable::setProperty(const char* number, const std::string& value) {
  if (errorCode() != 0) clearError();
  setFileProperty(block_, number, value);
  return currentFailure();
}

DriverFailure OpenedTable::setBlob(std::size_t m, const std::string& bytes) {
  // Memo indexes are 0-based here and 1-based for the driver.
  const auto number = std::intptr_t(m) + 1;
  if (errorCode() != 0) clearError();
  pushText("31929");  // the BLOB's size: emptied, then filled
  pushText("0");
  callDriver(opBlobGetProp, block_, {number});
  if (DriverFailure failure = currentFailure()) return failure;
  // An empty value leaves the BLOB emptied.
  if (bytes.empty()) return {};
  pushText(bytes);
  // The bytes go into positions 0 through size - 1.
  callDriver(opBlobTake, block_, {number, 0, std::intptr_t(bytes.size()) - 1});
  return currentFailure();
}

uint32_t OpenedTable::recordNumber() { return uint32_t(callDriver(opPointerFile, block_)); }

std::string OpenedTable::memo(std::size_t m) {
  const StoredMemo& stored = definition_.memos.at(m);
  if (!stored.blob()) {
    const MemoDeclaration& declaration = *memos_[m];
    // A text or BINARY memo is read from the declaration's buffer at its declared size. No buffer
    // gives empty content.
    if (declaration.buffer == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(declaration.buffer), declaration.size);
  }
  const std::intptr_t number = std::intptr_t(m) + 1;
  // A BLOB is asked its size, then its bytes 0 through size - 1 are yielded onto the text stack
  // and popped.
  const std::intptr_t size = callDriver(opBlobSize, block_, {number});
  if (size <= 0) return {};
  callDriver(opBlobYield, block_, {number, 0, size - 1});
  return popText();
}

// Appends to names without clearing it. The queue's handle is sent to the driver, which fills the
// queue with table names; the reply text is popped and discarded.
DriverFailure listTables(const std::string& path, const std::string& password, std::vector<std::string>& names) {
  FileControlBlock block;
  block.driver = kestrandDriverEntry;
  block.name = {path.c_str(), kTextNulTerminated};
  block.owner = {password.c_str(), kTextNulTerminated};
  block.flags = kBlockNoLog;
  runtime::ProgramQueue queue(kMaxTableNameLength);
  pushText("PNMQ=" + std::to_string(queue.handle()));
  callDriver(opSend, block);
  popText();
  DriverFailure failure;
  for (std::string name : queue.entries()) {
    // Trailing spaces are removed; a name of only spaces becomes empty.
    name.erase(name.find_last_not_of(' ') + 1);
    names.push_back(std::move(name));
  }
  if (names.empty()) {
    // The listing reports no failure of its own: an open says why the file gave none.
    const std::string unnamed = fullTableName(path, "");
    block.name = {unnamed.c_str(), kTextNulTerminated};
    failure = run(block, opOpen, {kReadShared});
    if (!failure) callDriver(opClose, block);
    // File-not-found while the data file exists is taken as a file without tables, so no failure
    // is returned.
    if (failure.code == err::kFileNotFound && dataFileExists(path)) failure = {};
  }
  // The block is destroyed whether or not anything failed.
  callDriver(opDestroy, block, {0});
  return failure;
}

}  // namespace kestrand::kst

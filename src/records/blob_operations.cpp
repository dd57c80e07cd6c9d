/*
 * Carries out the whole-memo and BLOB operations of a driver call, each acting in place on the
 * MemoDescriptor named by the call's first argument. A number that names no BLOB answers
 * err::kUnsupportedFunction. BLOB_YIELD copies bytes from the BLOB's block onto the runtime's text
 * stack, and BLOB_TAKE pops a text from that stack into the block. The property pair reads its
 * property number and value with digitsOf, and size changes go through resizeBlob. BLOB_YIELD and
 * writes to the size and handle properties set the touched mark.
 */
#include "records/blob_operations.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "filelayer/text_stack.h"
#include "records/field_properties.h"
#include "records/memo_store.h"
#include "records/state_flags.h"
#include "tables/table_state.h"

namespace kestrand {

namespace {

constexpr uint32_t kPropertySize = 31929;
constexpr uint32_t kPropertyHandle = 31894;
constexpr uint32_t kPropertyTouched = 31899;

// The memo or BLOB a call names, or null.
MemoDescriptor* memoOf(const OperationCall& call) {
  // The number is 1-based over ctx.memos, which holds memos and BLOBs together. Zero, negative and
  // past-the-end numbers give null: with three entries, 3 is memos[2] and 4 is null.
  const std::intptr_t number = call.arg(0);
  DriverContext& ctx = *call.context;
  if (number < 1 || std::size_t(number) > ctx.memos.size()) return nullptr;
  return ctx.memos[std::size_t(number) - 1].get();
}

// The BLOB a call names, or null.
MemoDescriptor* blobOf(const OperationCall& call) {
  MemoDescriptor* memo = memoOf(call);
  // A memo that is not a BLOB also gives null, so every BLOB operation answers unsupported for it
  // and never changes a memo.
  return memo != nullptr && memo->isBlob() ? memo : nullptr;
}

// The decimal number a text's digits spell, other characters skipped (saturating).
uint64_t digitsOf(const std::string& text) {
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') continue;
    // Once value is above (UINT64_MAX - 9) / 10, another digit could overflow, so the result
    // sticks at UINT64_MAX from then on. For example, "12a3" gives 123, and a text without digits
    // gives 0.
    value = value > (UINT64_MAX - 9) / 10 ? UINT64_MAX : value * 10 + uint64_t(c - '0');
  }
  return value;
}

}  // namespace

ErrorCode noMemo(OperationCall& call) {
  TableState* table = tableStateOf(*call.context);
  if (table == nullptr) return err::kFileNotOpen;
  // Only the table's flag is set here; the read that follows acts on it. A context without a table
  // state answers kFileNotOpen.
  table->stateFlags |= kStateNoMemoRequested;
  return 0;
}

ErrorCode blobSize(OperationCall& call) {
  MemoDescriptor* blob = blobOf(call);
  if (blob == nullptr) return err::kUnsupportedFunction;
  call.result = std::intptr_t(blob->blobSize);
  return 0;
}

ErrorCode blobYield(OperationCall& call) {
  MemoDescriptor* blob = blobOf(call);
  if (blob == nullptr) return err::kUnsupportedFunction;
  const int64_t first = call.signedWord(1);
  const int64_t last = call.signedWord(2);
  // Set before the range is checked, so a yield that copies nothing still marks the BLOB.
  blob->touched = 1;
  std::string bytes;
  // Bytes are copied only for a forward range that starts inside the BLOB. Otherwise an empty text
  // is pushed, so the stack gains exactly one value either way. Example: size 10, first 8, last 20
  // gives length min(13, 2) = 2, bytes 8 and 9.
  if (first >= 0 && last >= first && first < int64_t{blob->blobSize}) {
    const int64_t length = std::min<int64_t>(last - first + 1, int64_t{blob->blobSize} - first);
    bytes.assign(reinterpret_cast<const char*>(blob->blobBlock.data()) + first, std::size_t(length));
  }
  pushText(std::move(bytes));
  return 0;
}

ErrorCode blobTake(OperationCall& call) {
  MemoDescriptor* blob = blobOf(call);
  if (blob == nullptr) return err::kUnsupportedFunction;
  const int64_t first = call.signedWord(1);
  const int64_t last = call.signedWord(2);
  // Popped before any check can return, so even an error answer removes the value from the stack.
  std::string value = popText();  // before anything moves
  // Inclusive range: first 2, last 5 is 4 bytes. A reversed range has length 0 and writes nothing.
  const int64_t length = last < first ? 0 : last - first + 1;
  if (first < 0 || first + length > int64_t{kMaxBlobSize}) return err::kInsufficientMemory;
  if (length == 0) return 0;
  // The BLOB only grows here: a range inside the BLOB keeps its size and the bytes after last.
  if (first + length > int64_t{blob->blobSize}) {
    if (ErrorCode error = resizeBlob(*blob, uint64_t(first + length))) return error;
  }
  // For example, "ab" into a length of 4 becomes "ab" plus two spaces, and a longer value is cut
  // to 4 bytes.
  value.resize(std::size_t(length), ' ');
  std::memcpy(blob->blobBlock.data() + first, value.data(), std::size_t(length));
  return 0;
}

ErrorCode setBlobProperty(OperationCall& call) {
  MemoDescriptor* blob = blobOf(call);
  if (blob == nullptr) return err::kUnsupportedFunction;
  // text2 names the property and text1 carries the value. Both are read through digitsOf, so any
  // non-digit characters are skipped.
  const uint64_t property = digitsOf(call.text2);
  const uint64_t value = digitsOf(call.text1);
  ErrorCode result = 0;
  if (property == kPropertySize) {
    result = resizeBlob(*blob, value);
    blob->touched = 1;
  } else if (property == kPropertyHandle) {
    const auto handle = platform::MemoryHandle(value);
    // Zero, or a value too wide for a 32-bit handle, empties the BLOB. A handle equal to the
    // BLOB's own block changes nothing, so a block is never copied onto itself.
    if (value == 0 || value > UINT32_MAX) {
      result = resizeBlob(*blob, 0);
    } else if (handle != blob->blobBlock.handle()) {
      // The program's block is copied, never adopted: it stays the program's. A handle
      // that names no block gives an empty BLOB.
      const std::size_t size = platform::blockSize(handle);
      result = resizeBlob(*blob, size);
      // The copy runs only after the resize succeeded, and only when the named block has bytes.
      if (result == 0 && size != 0) std::memcpy(blob->blobBlock.data(), platform::lockBlock(handle), size);
    }
    // Set even when the resize failed.
    blob->touched = 1;
  }
  return result;
}

ErrorCode getBlobProperty(OperationCall& call) {
  const uint64_t property = digitsOf(call.text1);
  // A memo's or BLOB's declaration answers first, for memos as for BLOBs.
  if (MemoDescriptor* memo = memoOf(call); memo != nullptr && property <= uint64_t{INT32_MAX}) {
    // A property number above INT32_MAX cannot be a declaration property, so it goes straight to
    // the BLOB switch. A plain memo whose property is not a declaration property falls through and
    // answers unsupported below.
    if (auto reply = memoDeclarationProperty(*memo, int32_t(property))) {
      call.textResult = std::move(*reply);
      return 0;
    }
  }
  MemoDescriptor* blob = blobOf(call);
  if (blob == nullptr) return err::kUnsupportedFunction;
  uint64_t value = 0;
  switch (property) {
    case kPropertySize:
      value = blob->blobSize;
      break;
    case kPropertyHandle:
      value = blob->blobBlock.handle();
      break;
    case kPropertyTouched:
      value = blob->touched;
      break;
    default:
      break;
  }
  // Unknown property numbers keep value 0, so they reply "0".
  call.textResult = std::to_string(value);
  return 0;
}

}  // namespace kestrand

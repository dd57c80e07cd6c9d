/*
 * Builds a block's DriverContext from its declarations and tears it down again. createContext
 * copies the block's name, owner, options and record data, describes the fields, then adds one key
 * descriptor per key declaration and one memo descriptor per memo declaration. Each descriptor is
 * linked both ways with its declaration, and each memo declaration also gets a pointer into its
 * memo's buffer. The build stops at the first error but leaves the partial context on the block,
 * and the block is registered either way. destroyContext clears those back-links before freeing
 * the context, then unregisters the block.
 */
#include "driver/context_lifecycle.h"

#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "driver/driver_context.h"
#include "driver/field_layout.h"
#include "filelayer/error_codes.h"
#include "filelayer/file_registry.h"

namespace kestrand {

namespace {

// Keys and memos store an absent external name differently from an empty one.
std::optional<std::string> optionalCopy(const TextReference& ref) {
  // A null text or a kTextNone length gives no name; any other reference is copied, even when
  // empty.
  if (ref.text == nullptr || ref.length == kTextNone) return std::nullopt;
  return driverCopy(ref);
}

uint8_t keyFlags(const KeyDeclaration& declaration) {
  // Only five declaration flag bits are kept. An index declared with no components is additionally
  // marked dynamic.
  uint8_t flags = static_cast<uint8_t>(declaration.flags & (kKeyDup | kKeyOpt | kKeyNoCase | kKeyPassed | kKeyPrimary));
  if (declaration.flags & kKeyIndex) {
    flags |= kKeyFlagIndex;
    if (declaration.componentCount == 0) flags |= kKeyFlagDynamic;
  }
  return flags;
}

ErrorCode describeKey(DriverContext& ctx, KeyDeclaration& declaration, uint32_t number) {
  auto key = std::make_unique<KeyDescriptor>();
  key->context = &ctx;
  key->declaration = &declaration;
  key->externalName = optionalCopy(declaration.externalName);
  key->label = driverCopy(declaration.label);
  key->number = number;
  key->flags = keyFlags(declaration);
  KeyDescriptor& added = *ctx.keys.emplace_back(std::move(key));
  // The descriptor is stored and linked before its components are checked, so a failing component
  // still leaves it in ctx.keys for destroyContext to unlink.
  declaration.driverKey = &added;
  if (declaration.componentCount != 0 && declaration.components == nullptr) return err::kInvalidFieldTypeDescriptor;
  for (uint8_t c = 0; c < declaration.componentCount; ++c) {
    int64_t fieldNumber = declaration.components[c];
    // The magnitude is the 1-based field number and the sign is kept as the component's flag: -3
    // selects ctx.fields[2] with the flag set.
    int64_t magnitude = std::llabs(fieldNumber);
    if (magnitude < 1 || magnitude > static_cast<int64_t>(ctx.fields.size())) return err::kInvalidFieldTypeDescriptor;
    const FieldDescriptor& field = ctx.fields[static_cast<std::size_t>(magnitude - 1)];
    if (field.elementCount >= 2) return err::kInvalidFieldTypeDescriptor;  // an array cannot be a key component
    added.components.push_back({&field, fieldNumber < 0});
  }
  return 0;
}

ErrorCode describeMemo(DriverContext& ctx, MemoDeclaration& declaration) {
  if (declaration.size > kMaxMemoSize) return err::kInvalidRecordDeclaration;
  auto memo = std::make_unique<MemoDescriptor>();
  memo->declaration = &declaration;
  memo->externalName = optionalCopy(declaration.externalName);
  memo->label = driverCopy(declaration.label);
  memo->flags = declaration.flags;
  memo->size = declaration.size;
  // The memo buffer is filled with spaces. A size of 0 leaves it empty, and the declaration then
  // gets a null buffer.
  memo->buffer.assign(declaration.size, ' ');
  MemoDescriptor& added = *ctx.memos.emplace_back(std::move(memo));
  declaration.buffer = added.buffer.empty() ? nullptr : added.buffer.data();
  declaration.driverMemo = &added;
  return 0;
}

ErrorCode buildContext(FileControlBlock& block, const char* driverName) {
  // The context is attached before any check, so on an error the caller finds it on the block and
  // must destroy it.
  block.context = std::make_unique<DriverContext>().release();  // owned through the block until destroyContext
  DriverContext& ctx = *block.context;
  if (block.recordLength > kMaxRecordLength) return err::kInvalidRecordDeclaration;

  ctx.name = driverCopy(block.name);
  ctx.owner = driverCopy(block.owner);
  ctx.driverOptions = driverCopy(block.driverOptions);
  ctx.block = &block;
  ctx.recordBuffer = block.recordBuffer;
  ctx.recordLength = block.recordLength;
  ctx.driverName = driverName;
  // The block's attribute bits 1 to 6 become the context's bits 0 to 5, and all other bits are
  // dropped.
  ctx.attributes = static_cast<uint8_t>((block.attributes >> 1) & 0x3F);

  if (ErrorCode error = describeFields(block.record, block.recordLength, ctx.fields)) return error;

  // A null keys pointer counts as no keys, whatever keyCount says; memos are treated the same way
  // below.
  uint32_t keyCount = block.keys != nullptr ? block.keyCount : 0;
  if (keyCount > kMaxKeys) return err::kInvalidRecordDeclaration;
  for (uint32_t k = 0; k < keyCount; ++k) {
    if (block.keys[k] == nullptr) return err::kInvalidRecordDeclaration;
    if (ErrorCode error = describeKey(ctx, *block.keys[k], k)) return error;
  }

  uint32_t memoCount = block.memos != nullptr ? block.memoCount : 0;
  for (uint32_t m = 0; m < memoCount; ++m) {
    if (block.memos[m] == nullptr) return err::kInvalidRecordDeclaration;
    if (ErrorCode error = describeMemo(ctx, *block.memos[m])) return error;
  }
  return 0;
}
}  // namespace

ErrorCode createContext(FileControlBlock& block, const char* driverName) {
  ErrorCode result = 0;
  try {
    result = buildContext(block, driverName);
  } catch (const std::bad_alloc&) {
    result = err::kInsufficientMemory;
  }
  try {
    // Registration is attempted even after a failed build. Its own memory failure is reported only
    // when the build succeeded.
    registerFile(block, 0);
  } catch (const std::bad_alloc&) {
    if (result == 0) result = err::kInsufficientMemory;
  }
  return result;
}

void destroyContext(FileControlBlock& block) {
  // The unique_ptr takes ownership here, so the context is freed when the function ends.
  std::unique_ptr<DriverContext> ctx(block.context);
  block.context = nullptr;
  if (ctx) {
    // The declarations outlive the context: leave none of them pointing into it.
    // Descriptors read from a stored definition have no declaration.
    for (const std::unique_ptr<KeyDescriptor>& key : ctx->keys) {
      // A link is cleared only while it still points at this descriptor, so a declaration already
      // linked to another context keeps that link.
      if (key->declaration != nullptr && key->declaration->driverKey == key.get()) key->declaration->driverKey = nullptr;
    }
    for (const std::unique_ptr<MemoDescriptor>& memo : ctx->memos) {
      if (memo->declaration != nullptr && memo->declaration->driverMemo == memo.get()) {
        memo->declaration->driverMemo = nullptr;
        memo->declaration->buffer = nullptr;
      }
    }
  }
  unregisterFile(block);
}

}  // namespace kestrand

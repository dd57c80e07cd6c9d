/*
 * Answers and sets the property calls aimed at one field, key or memo of the context's
 * declaration, writing replies into call.textResult. Each function returns a default-built
 * PropertyOutcome for numbers it does not answer. It returns {true, 0} for numbers it does answer,
 * even when the index named nothing and the reply is left unchanged. Memo indexes count only memos
 * that are not BLOBs, while memoDeclarationProperty serves memos and BLOBs alike and is also used
 * by the BLOB property read.
 */
#include "records/field_properties.h"

#include <algorithm>

#include "filelayer/field_types.h"
#include "records/property_numbers.h"

namespace kestrand {

namespace {

// The n-th memo that is not a BLOB (1-based), or null.
MemoDescriptor* memoNumber(const DriverContext& ctx, int32_t n) {
  for (const auto& memo : ctx.memos)
    if (!memo->isBlob() && --n == 0) return memo.get();
  return nullptr;
}

const FieldDescriptor* fieldNumber(const DriverContext& ctx, int32_t n) {
  return n >= 1 && std::size_t(n) <= ctx.fields.size() ? &ctx.fields[std::size_t(n) - 1] : nullptr;
}

}  // namespace

PropertyOutcome getFieldProperty(OperationCall& call, int32_t number, int32_t n) {
  const DriverContext& ctx = *call.context;
  std::string& reply = call.textResult;
  if (number == property::kKey) {  // n counts keys here
    if (n >= 1 && std::size_t(n) <= ctx.keys.size())
      reply = std::to_string(reinterpret_cast<std::uintptr_t>(ctx.keys[std::size_t(n) - 1]->declaration));
    return {true, 0};
  }
  const FieldDescriptor* field = fieldNumber(ctx, n);
  switch (number) {
    case property::kFieldCount:
      // A GROUP reports how many members it has; every other field reports 1.
      if (field) reply = std::to_string(field->type == kTypeGroup ? field->groupSize : 1);
      break;
    case property::kName:
      // A field whose external name equals its label gives no reply.
      if (field && field->externalName != field->label) reply = field->externalName;
      break;
    case property::kLabel:
      if (field) reply = field->label;
      break;
    case property::kDecimalPlaces:
      if (field && field->type == kTypeDecimal) reply = std::to_string(field->decimalPlaces);
      break;
    case property::kElements:
      // A single field and a one-element array both report 0 elements.
      if (field) reply = std::to_string(field->elementCount >= 2 ? field->elementCount : 0);
      break;
    case property::kOverField:
      if (field) reply = std::to_string(field->overField);
      break;
    case property::kType:
      if (field) reply = typeName(field->type);
      break;
    case property::kSize:
      if (field) reply = std::to_string(field->size);
      break;
    default:
      return {};
  }
  return {true, 0};
}

PropertyOutcome setFieldProperty(OperationCall& call, int32_t number, int32_t n, const std::string& value) {
  // Only the name can be set. Every other number is returned as not handled, so the caller can try
  // elsewhere.
  if (number != property::kName) return {};
  // The name a dynamic index's component text matches.
  if (n >= 1 && std::size_t(n) <= call.context->fields.size()) call.context->fields[std::size_t(n) - 1].name = value;
  return {true, 0};
}

std::optional<std::string> memoDeclarationProperty(const MemoDescriptor& memo, int32_t number) {
  switch (number) {
    case property::kName:
      return memo.externalName.value_or("");
    case property::kLabel:
      return memo.label;
    case property::kBinary:
      return flagText(memo.isBinary());
    case property::kSize:
      if (memo.isBlob()) return std::nullopt;
      return std::to_string(memo.size);
    default:
      return std::nullopt;
  }
}

PropertyOutcome getMemoProperty(OperationCall& call, int32_t number, int32_t n) {
  const MemoDescriptor* memo = memoNumber(*call.context, n);
  // Text and value are answered with the whole buffer, padding included. A missing memo leaves the
  // reply unchanged but is still handled.
  if (number == property::kText || number == property::kValue) {
    if (memo) call.textResult.assign(memo->buffer.begin(), memo->buffer.end());
    return {true, 0};
  }
  if (memo == nullptr) {
    // With no memo at n, the four declaration numbers count as handled with no reply, and any
    // other number as not handled.
    const bool known = number == property::kName || number == property::kLabel ||
                       number == property::kBinary || number == property::kSize;
    return {known, 0};
  }
  std::optional<std::string> reply = memoDeclarationProperty(*memo, number);
  if (!reply) return {};
  call.textResult = std::move(*reply);
  return {true, 0};
}

PropertyOutcome setMemoProperty(OperationCall& call, int32_t number, int32_t n, const std::string& value) {
  if (number != property::kText && number != property::kValue) return {};
  MemoDescriptor* memo = memoNumber(*call.context, n);
  // A memo with an empty buffer is not handled, the same as a missing one.
  if (memo == nullptr || memo->buffer.empty()) return {};
  // The runtime's assignment: cut to the memo, or padded with spaces.
  const std::size_t copied = std::min(value.size(), memo->buffer.size());
  std::copy_n(value.begin(), copied, memo->buffer.begin());
  // For example, a 5-byte buffer given "abc" becomes "abc" plus two spaces.
  std::fill(memo->buffer.begin() + std::ptrdiff_t(copied), memo->buffer.end(), uint8_t(' '));
  return {true, 0};
}

}  // namespace kestrand

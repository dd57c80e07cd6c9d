/*
 * Finds the program's declaration entry behind a field descriptor and reads decimal places from
 * it.
 */
#include "driver/declared_entry.h"

#include "filelayer/field_types.h"
#include "filelayer/file_control_block.h"

namespace kestrand {

const FieldDeclaration* declaredEntry(const DriverContext& ctx, const FieldDescriptor& field) {
  if (ctx.block == nullptr || ctx.block->record == nullptr || ctx.block->record->entries == nullptr) return nullptr;
  const RecordDeclaration& record = *ctx.block->record;
  // The entries hold one more item than the descriptors, and field index i maps to entries[i + 1];
  // three fields need a count of 4.
  if (record.count != ctx.fields.size() + 1 || field.index + 1 >= record.count) return nullptr;
  const FieldDeclaration& entry = record.entries[field.index + 1];
  // The entry is returned only when its type and offset still match the descriptor.
  return entry.type == field.type && entry.offset == field.offset ? &entry : nullptr;
}

unsigned decimalPlacesOf(const DriverContext& ctx, const FieldDescriptor& field) {
  if (field.type == kTypeDecimal) return field.decimalPlaces;
  const FieldDeclaration* entry = declaredEntry(ctx, field);
  return entry != nullptr ? entry->places : 0;
}

}  // namespace kestrand

// A dynamic index's filter over the table's records: field names are the context's
// fields (by name, without regard to case), values are read from a record image in the
// program's form.
#pragma once

#include <memory>
#include <string_view>

#include "driver/driver_context.h"
#include "runtime/filter_expression.h"

namespace kestrand {

// The field a name names: the one whose name (the external name when it has one, else
// the label) equals it without regard to case; null when none does.
const FieldDescriptor* fieldNamed(const DriverContext& ctx, std::string_view name);

// The filter compiled against the context's fields; null when it is no expression or
// names no field.
std::unique_ptr<runtime::FilterExpression> compileRecordFilter(const DriverContext& ctx, std::string_view text);

// The values of the context's fields in `image` (ctx.recordLength bytes): numbers for
// the numeric types, texts for the string types and every other.
class RecordFilterFields final : public runtime::FilterFields {
 public:
  RecordFilterFields(const DriverContext& ctx, const uint8_t* image) : ctx_(ctx), image_(image) {}
  runtime::FilterValue value(int field) const override;

 private:
  const DriverContext& ctx_;
  const uint8_t* image_;
};

}  // namespace kestrand

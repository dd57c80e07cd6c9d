/*
 * Answers which operation codes and field types the driver reports as supported. An operation must
 * lie in the inclusive range opAdd to opFreeState and be absent from kNotReported. A field type
 * must fall in one of two inclusive ranges or be ARRAY or BLOB.
 */
#include "records/driver_capabilities.h"

#include <algorithm>
#include <iterator>

#include "filelayer/field_types.h"
#include "filelayer/operation_code.h"

namespace kestrand {

namespace {

constexpr int32_t kFirstReported = opAdd;
constexpr int32_t kLastReported = opFreeState;
constexpr int32_t kNotReported[] = {
    op35,          op39,           opAddFileLen,    opGetFilePtrLen, opPutFilePtrLen, opAppendLen,  opNull,
    opSetNull,     opSetNoNull,    opQueryKey,      opQueryView,     opBuffer,        opSetView,    opClear,
    opResetViewFile, opBuildEvent, opInternal87,    opDoProperty,    opDoPropertyKey, opDoPropertyBlob,
    opInternal91,  opInView,       opEndView,       opInternal94,    opCountRecords,  opGetNulls,   opSetNulls,
    opInternal100, opInternal101,
};

}  // namespace

bool reportsOperation(int32_t code) {
  if (code < kFirstReported || code > kLastReported) return false;
  // Linear search of the exclusion list. Codes outside the range never reach it.
  return std::find(std::begin(kNotReported), std::end(kNotReported), code) == std::end(kNotReported);
}

bool reportsFieldType(int32_t type) {
  // The ranges follow the numeric order of the kType constants and include both ends.
  return (type >= kTypeByte && type <= kTypeDecimal) || (type >= kTypeString && type <= kTypeGroup) ||
         type == kTypeArray || type == kTypeBlob;
}

}  // namespace kestrand

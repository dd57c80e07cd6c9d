// The properties of one field (index n > 0: the n-th field of the declaration) and of
// one memo (index -n: the n-th memo that is not a BLOB), and the memo properties that
// BLOB_SET_PROP answers for any memo or BLOB.
#pragma once

#include <optional>
#include <string>

#include "driver/operation_call.h"
#include "records/property_text.h"

namespace kestrand {

PropertyOutcome getFieldProperty(OperationCall& call, int32_t number, int32_t field);
PropertyOutcome setFieldProperty(OperationCall& call, int32_t number, int32_t field, const std::string& value);
PropertyOutcome getMemoProperty(OperationCall& call, int32_t number, int32_t memo);
PropertyOutcome setMemoProperty(OperationCall& call, int32_t number, int32_t memo, const std::string& value);

// A memo's or BLOB's name, label and BINARY flag, and a memo's declared size; none for
// any other number (a BLOB's size is its content's, a BLOB property).
std::optional<std::string> memoDeclarationProperty(const MemoDescriptor& memo, int32_t number);

}  // namespace kestrand

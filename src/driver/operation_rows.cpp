/*
 * Looks up operation rows by code, answering codes outside the table with a row marked unsupported
 * by design.
 */
#include "driver/operation_rows.h"

namespace kestrand {

namespace {
constexpr OperationRow kOutsideTheCodes{-1, {}, {}, kUnsupportedByDesign, nullptr};
}  // namespace

const OperationRow& operationRow(int32_t code) {
  if (code < 0 || code > kLastOperationCode) return kOutsideTheCodes;
  return kOperationRows[std::size_t(code)];
}

std::string_view operationName(int32_t code) { return operationRow(code).name; }

}  // namespace kestrand

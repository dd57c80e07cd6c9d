// The filter of a dynamic index: an expression over a record's fields that holds or
// not. Field names, numbers and quoted texts; comparisons (= == <> ~= != < <= > >=);
// AND, OR and NOT (any case) and parentheses; an operand alone holds when it is a
// non-zero number or a text that is not blank. Two operands compare as numbers when
// both read as numbers, else as texts without their trailing blanks.
//
// Field names are bound once, when the expression is compiled; each evaluation asks the
// caller for the bound fields' values, so the evaluator knows nothing of records.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrand::runtime {

struct FilterValue {
  bool isText = false;
  double number = 0;
  std::string text;
};

// The values of the fields an expression names, by the numbers its binding gave them.
class FilterFields {
 public:
  virtual ~FilterFields() = default;
  virtual FilterValue value(int field) const = 0;
};

// A field name's number (0 or more), or -1 for a name that names no field.
using FilterBinding = std::function<int(std::string_view name)>;

class FilterExpression {
 public:
  // The compiled expression, or null when the text is no expression or names a field
  // the binding does not know.
  static std::unique_ptr<FilterExpression> compile(std::string_view text, const FilterBinding& bind);

  bool holds(const FilterFields& fields) const;

  struct Node;

 private:
  FilterExpression() = default;
  FilterValue evaluate(std::size_t node, const FilterFields& fields) const;
  bool truth(std::size_t node, const FilterFields& fields) const;

  std::vector<Node> nodes_;
  std::size_t root_ = 0;
  friend class FilterParser;
};

struct FilterExpression::Node {
  enum Kind : uint8_t { number, text, field, notOp, andOp, orOp, compare } kind = number;
  enum Relation : uint8_t { eq, ne, lt, le, gt, ge } relation = eq;
  FilterValue constant;
  int fieldNumber = 0;
  std::size_t left = 0;
  std::size_t right = 0;
};

}  // namespace kestrand::runtime

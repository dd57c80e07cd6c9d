/*
 * Compiles a filter text into a flat vector of nodes and judges a record's fields against it. The
 * parser builds nodes bottom-up, and each branch names its children by index. The last node built
 * becomes the root, and the binding turns field names into numbers at compile time. Judging starts
 * at the root: truth() handles the logical and comparison nodes and hands leaves to evaluate(),
 * which asks truth() in turn when a logical node is used as a value.
 */
#include "runtime/filter_expression.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace kestrand::runtime {

namespace {

// Letters, digits, underscore and colon form names and keywords, so a word such as ORDER is not
// read as OR.
bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == ':';
}

// Case-insensitive through toupper; words of different length never match.
bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Both trailing spaces and NUL bytes go, so a fixed-width field padded either way compares as its
// content.
std::string_view withoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return text;
}

// A text that reads as a number whole (blanks around it allowed).
bool readsAsNumber(std::string_view text, double& out) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  text = withoutTrailingBlanks(text);
  if (text.empty()) return false;
  // from_chars accepts a minus but not a plus, so one plus is dropped first.
  if (text.front() == '+') text.remove_prefix(1);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole trimmed text must be consumed: '12abc' stops at 'a' and is no number, and a value
  // out of double's range fails too.
  return error == std::errc() && end == text.data() + text.size();
}

bool asNumber(const FilterValue& value, double& out) {
  if (!value.isText) {
    out = value.number;
    return true;
  }
  return readsAsNumber(value.text, out);
}

// A number becomes the shortest spelling to_chars gives, e.g. 2.5 gives '2.5'; a failed conversion
// gives an empty text.
std::string asText(const FilterValue& value) {
  if (value.isText) return value.text;
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value.number);
  return error == std::errc() ? std::string(buffer, end) : std::string();
}

}  // namespace

// Recursive descent over the text; every failure leaves `ok` false.
class FilterParser {
 public:
  FilterParser(std::string_view text, const FilterBinding& bind, FilterExpression& out)
      : text_(text), bind_(bind), out_(out) {}

  bool parse() {
    // Parsing stops at the first thing no rule accepts; any leftover, such as a stray ')', makes
    // the compile fail.
    out_.root_ = orExpression();
    skipBlanks();
    return ok_ && at_ == text_.size();
  }

 private:
  using Node = FilterExpression::Node;

  static Node branch(Node::Kind kind, std::size_t left, std::size_t right = 0) {
    Node node;
    node.kind = kind;
    node.left = left;
    node.right = right;
    return node;
  }

  // A node's index is its place in the vector, so children always come before their parent.
  std::size_t add(Node node) {
    out_.nodes_.push_back(std::move(node));
    return out_.nodes_.size() - 1;
  }
  // Index 0 is only a placeholder; ok_ false makes compile discard the whole expression.
  std::size_t failed() {
    ok_ = false;
    return 0;
  }

  void skipBlanks() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  // The keyword when it comes next as a whole word; taken.
  bool keyword(std::string_view word) {
    skipBlanks();
    std::size_t end = at_;
    while (end < text_.size() && isNameChar(text_[end])) ++end;
    if (!sameWord(text_.substr(at_, end - at_), word)) return false;
    at_ = end;
    return true;
  }
  bool symbol(std::string_view s) {
    skipBlanks();
    if (text_.substr(at_, s.size()) != s) return false;
    at_ += s.size();
    return true;
  }

  // OR binds loosest, then AND, both grouping to the left: 'a OR b OR c' builds ((a OR b) OR c).
  std::size_t orExpression() {
    std::size_t left = andExpression();
    while (ok_ && keyword("OR")) {
      const std::size_t right = andExpression();
      left = add(branch(Node::orOp, left, right));
    }
    return left;
  }
  std::size_t andExpression() {
    std::size_t left = notExpression();
    while (ok_ && keyword("AND")) {
      const std::size_t right = notExpression();
      left = add(branch(Node::andOp, left, right));
    }
    return left;
  }
  // NOT nests, as in 'NOT NOT x', and covers a whole comparison: 'NOT a = 1' negates 'a = 1'.
  std::size_t notExpression() {
    if (keyword("NOT")) {
      const std::size_t operand = notExpression();
      return add(branch(Node::notOp, operand));
    }
    return comparison();
  }
  std::size_t comparison() {
    const std::size_t left = operand();
    if (!ok_) return 0;
    // Two-character spellings come before their one-character prefixes, so '<=' is not read as
    // '<'. At most one relation is taken, so 'a < b < c' leaves text and fails.
    static constexpr std::pair<std::string_view, Node::Relation> kRelations[] = {
        {"<>", Node::ne}, {"~=", Node::ne}, {"!=", Node::ne}, {"<=", Node::le}, {">=", Node::ge},
        {"==", Node::eq}, {"=", Node::eq},  {"<", Node::lt},  {">", Node::gt},
    };
    for (const auto& [spelling, relation] : kRelations) {
      if (!symbol(spelling)) continue;
      const std::size_t right = operand();
      Node node = branch(Node::compare, left, right);
      node.relation = relation;
      return add(std::move(node));
    }
    return left;
  }
  std::size_t operand() {
    skipBlanks();
    if (at_ >= text_.size()) return failed();
    const char c = text_[at_];
    if (c == '(') {
      ++at_;
      const std::size_t inner = orExpression();
      return ok_ && symbol(")") ? inner : failed();
    }
    if (c == '\'' || c == '"') return quoted(c);
    // A sign or dot starts a number, so '-x' fails as a number instead of naming a field.
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+') return number();
    if (!isNameChar(c)) return failed();
    std::size_t end = at_;
    while (end < text_.size() && isNameChar(text_[end])) ++end;
    const std::string_view name = text_.substr(at_, end - at_);
    at_ = end;
    const int field = bind_(name);
    // A negative answer from the binding means no such field and fails the compile.
    if (field < 0) return failed();
    Node node;
    node.kind = Node::field;
    node.fieldNumber = field;
    return add(std::move(node));
  }
  // A quoted text; the quote doubled stands for itself.
  std::size_t quoted(char quote) {
    std::string text;
    for (++at_; at_ < text_.size(); ++at_) {
      if (text_[at_] != quote) {
        text += text_[at_];
      } else if (at_ + 1 < text_.size() && text_[at_ + 1] == quote) {
        text += quote;
        ++at_;
      } else {
        ++at_;
        Node node;
        node.kind = Node::text;
        node.constant.isText = true;
        node.constant.text = std::move(text);
        return add(std::move(node));
      }
    }
    return failed();
  }
  std::size_t number() {
    std::size_t start = at_;
    // Only a run of digits and dots is scanned, then checked whole: '1.2.3' is refused, and '1e5'
    // stops at 'e', leaving text that fails the parse.
    if (text_[at_] == '-' || text_[at_] == '+') ++at_;
    while (at_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.')) ++at_;
    double value = 0;
    if (!readsAsNumber(text_.substr(start, at_ - start), value)) return failed();
    Node node;
    node.kind = Node::number;
    node.constant.number = value;
    return add(std::move(node));
  }

  std::string_view text_;
  const FilterBinding& bind_;
  FilterExpression& out_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

std::unique_ptr<FilterExpression> FilterExpression::compile(std::string_view text, const FilterBinding& bind) {
  std::unique_ptr<FilterExpression> expression(new FilterExpression);
  FilterParser parser(text, bind, *expression);
  // The half-built expression is dropped with its unique_ptr; only a whole parse is handed out.
  if (!parser.parse()) return nullptr;
  return expression;
}

bool FilterExpression::holds(const FilterFields& fields) const { return truth(root_, fields); }

// A logical or comparison node used as an operand, as in '(a = 1) = 1', gives 1 or 0 as a number.
FilterValue FilterExpression::evaluate(std::size_t index, const FilterFields& fields) const {
  const Node& node = nodes_[index];
  switch (node.kind) {
    case Node::number:
    case Node::text:
      return node.constant;
    case Node::field:
      return fields.value(node.fieldNumber);
    default:
      FilterValue value;
      value.number = truth(index, fields) ? 1.0 : 0.0;
      return value;
  }
}

bool FilterExpression::truth(std::size_t index, const FilterFields& fields) const {
  const Node& node = nodes_[index];
  switch (node.kind) {
    case Node::notOp:
      return !truth(node.left, fields);
    case Node::andOp:
      return truth(node.left, fields) && truth(node.right, fields);
    case Node::orOp:
      return truth(node.left, fields) || truth(node.right, fields);
    case Node::compare: {
      const FilterValue a = evaluate(node.left, fields);
      const FilterValue b = evaluate(node.right, fields);
      int order = 0;
      double x = 0;
      double y = 0;
      // Both sides compare as numbers when both read as numbers, so the text '10' is greater than
      // 9. Otherwise both become texts compared bytewise without trailing blanks, so 'AB ' equals
      // 'AB'.
      if (asNumber(a, x) && asNumber(b, y)) {
        order = x < y ? -1 : (x > y ? 1 : 0);
      } else {
        const std::string left = asText(a);
        const std::string right = asText(b);
        order = withoutTrailingBlanks(left).compare(withoutTrailingBlanks(right));
        order = order < 0 ? -1 : (order > 0 ? 1 : 0);
      }
      switch (node.relation) {
        case Node::eq: return order == 0;
        case Node::ne: return order != 0;
        case Node::lt: return order < 0;
        case Node::le: return order <= 0;
        case Node::gt: return order > 0;
        case Node::ge: return order >= 0;
      }
      return false;
    }
    // A leaf judged alone is true when its text has more than trailing blanks, or its number is
    // not zero; a field holding '   ' is false.
    default: {
      const FilterValue value = evaluate(index, fields);
      if (value.isText) return !withoutTrailingBlanks(value.text).empty();
      return value.number != 0;
    }
  }
}

}  // namespace kestrand::runtime

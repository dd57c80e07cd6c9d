/*
 * Compiles filter texts against a fixed row of four fields and checks what each one yields.
 * compile takes the text and a binder from field name to number, and returns null when the text
 * does not parse or names an unknown field. holds then evaluates the result over a FilterFields
 * source.
 */
#include "runtime/filter_expression.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kestrand::runtime {
namespace {

// Fields 0 NAME (text "Smith     "), 1 CODE (7), 2 PRICE (-2.5), 3 NOTE (blank).
class Row final : public FilterFields {
 public:
  FilterValue value(int field) const override {
    FilterValue v;
    switch (field) {
      case 0: v.isText = true; v.text = "Smith     "; break;
      case 1: v.number = 7; break;
      case 2: v.number = -2.5; break;
      // Any field past 2, here NOTE, reads as an all-blank text.
      default: v.isText = true; v.text = "    "; break;
    }
    return v;
  }
};

// Matches names case-insensitively, so "code" binds like "CODE". -1 marks an unknown name, which
// is how "COLOUR = 1" gets refused.
int bind(std::string_view name) {
  static const std::map<std::string, int> names = {{"NAME", 0}, {"CODE", 1}, {"PRICE", 2}, {"NOTE", 3}};
  std::string upper(name);
  // The cast to unsigned char keeps toupper defined for bytes above 127.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  auto it = names.find(upper);
  return it != names.end() ? it->second : -1;
}

TEST(FilterExpressionTest, EvaluatesOverTheFieldsItNames) {
  const struct {
    const char* text;
    bool holds;
  } cases[] = {
      {"CODE = 7", true},
      {"code > 5 AND name = 'Smith'", true},  // trailing blanks do not count
      {"CODE >= 8 OR PRICE < 0", true},
      {"NOT (CODE <> 7)", true},
      {"CODE ~= 7", false},
      {"CODE != 7 or not price", false},
      {"NAME < \"Smithy\"", true},
      {"PRICE = -2.5", true},
      {"CODE = '7'", true},  // a text that reads as a number compares as one
      {"NOTE", false},        // a blank text does not hold
      {"NAME", true},
      {"0", false},
      {"1 AND (CODE = 6 OR CODE = 7) AND NOT NOTE", true},
      {"'it''s' = \"it's\"", true},
      {"CODE<=7", true},
  };
  const Row row;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto expression = FilterExpression::compile(c.text, bind);
    // Every case must compile; only the truth value differs.
    ASSERT_NE(expression, nullptr);
    EXPECT_EQ(expression->holds(row), c.holds);
  }
}

TEST(FilterExpressionTest, RefusesWhatIsNoExpressionOrNamesNoField) {
  for (const char* text : {"", "CODE =", "(CODE = 7", "CODE = 7)", "COLOUR = 1", "'open", "CODE = 7 AND", "= 7",
                           "CODE 7"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FilterExpression::compile(text, bind), nullptr);
  }
}

}  // namespace
}  // namespace kestrand::runtime

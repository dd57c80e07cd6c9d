// JSON text read back: the definitions kst writes (kst schema --as json) and the
// records of JSON lines. Safe on any input: nesting is bounded, strings must be UTF-8,
// escapes are checked (surrogates paired), and every mistake is reported with its line
// and column (both from 1; a column counts bytes).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrand::kst {

struct JsonValue {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::string text;  // a number as written, or a string (UTF-8, unescaped)
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;  // in the order written

  bool isNull() const { return kind == Kind::null; }
  // The member named `name` of an object; none when there is no such member.
  const JsonValue* find(std::string_view name) const;
};

struct JsonError {
  std::size_t line = 0;
  std::size_t column = 0;
  std::string message;

  // "line L, column C: MESSAGE"
  std::string describe() const;
};

// The one value `text` holds (white space around it allowed); none with `error` set.
std::optional<JsonValue> readJson(std::string_view text, JsonError& error);

}  // namespace kestrand::kst

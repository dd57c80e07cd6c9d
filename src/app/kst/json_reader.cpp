/*
 * A recursive-descent JSON parser. readJson builds a Reader over the text, and document reads one
 * value with white space around it. value dispatches on the first character to object, array,
 * string, a literal or number, and each of these advances the shared position at_. Objects and
 * arrays pass a depth that stops at kMaxDepth before recursing further. Numbers are kept as their
 * source text once they match the JSON grammar. Strings are unescaped into UTF-8, and raw
 * non-ASCII bytes are checked as UTF-8. The first error records its line and column, and false is
 * returned all the way out.
 */
#include "app/kst/json_reader.h"
#include "app/kst/text_utf8.h"
#include "platform/utf8_text.h"

#include <cstdint>

namespace kestrand::kst {

namespace {

constexpr int kMaxDepth = 256;  // deeper nesting is refused, never followed on the stack

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool document(JsonValue& out) {
    skipSpace();
    if (!value(out, 0)) return false;
    skipSpace();
    // One value per text: anything but white space after it is an error.
    if (at_ != text_.size()) return fail("text after the JSON value");
    return true;
  }

  JsonError error() const { return error_; }

 private:
  bool fail(const std::string& message) {
    return failAt(at_, message);
  }
  // Line and column are found by rescanning from the start to `at`, only when an error is raised.
  // A tab, like any other byte, counts as one column.
  bool failAt(std::size_t at, const std::string& message) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < at && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    error_ = {line, column, message};
    return false;
  }

  bool atEnd() const { return at_ >= text_.size(); }
  // Only valid when not atEnd.
  char peek() const { return text_[at_]; }

  void skipSpace() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at_;
  }

  bool literal(std::string_view word) {
    // substr stops at the text's end, so a cut-off "tru" fails here.
    if (text_.substr(at_, word.size()) != word) return fail("unexpected character");
    at_ += word.size();
    return true;
  }

  bool value(JsonValue& out, int depth) {
    if (atEnd()) return fail("unexpected end of the text");
    switch (peek()) {
      case '{': return object(out, depth);
      case '[': return array(out, depth);
      case '"': out.kind = JsonValue::Kind::string; return string(out.text);
      case 't': out.kind = JsonValue::Kind::boolean; out.boolean = true; return literal("true");
      case 'f': out.kind = JsonValue::Kind::boolean; out.boolean = false; return literal("false");
      case 'n': out.kind = JsonValue::Kind::null; return literal("null");
      // Any other first character goes to number, which reports it as unexpected at its own
      // position.
      default: out.kind = JsonValue::Kind::number; return number(out.text);
    }
  }

  bool object(JsonValue& out, int depth) {
    // The depth is checked before the opening brace is consumed, so at most kMaxDepth containers
    // nest.
    if (depth >= kMaxDepth) return fail("nested too deeply");
    out.kind = JsonValue::Kind::object;
    ++at_;
    skipSpace();
    if (!atEnd() && peek() == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      skipSpace();
      // Reached again after each comma, so a trailing comma before '}' is refused as a missing
      // member name.
      if (atEnd() || peek() != '"') return fail(atEnd() ? "unexpected end of the text" : "expected a member name");
      std::string name;
      if (!string(name)) return false;
      skipSpace();
      if (atEnd() || peek() != ':') return fail("expected ':'");
      ++at_;
      skipSpace();
      JsonValue member;
      if (!value(member, depth + 1)) return false;
      // Duplicate names are all kept in order; find returns the first.
      out.members.emplace_back(std::move(name), std::move(member));
      skipSpace();
      if (atEnd()) return fail("unexpected end of the text");
      if (peek() == '}') {
        ++at_;
        return true;
      }
      if (peek() != ',') return fail("expected ',' or '}'");
      ++at_;
    }
  }

  bool array(JsonValue& out, int depth) {
    if (depth >= kMaxDepth) return fail("nested too deeply");
    out.kind = JsonValue::Kind::array;
    ++at_;
    skipSpace();
    if (!atEnd() && peek() == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      skipSpace();
      JsonValue item;
      // After a comma, ']' reaches value and fails in number, so "[1,]" is refused.
      if (!value(item, depth + 1)) return false;
      out.items.push_back(std::move(item));
      skipSpace();
      if (atEnd()) return fail("unexpected end of the text");
      if (peek() == ']') {
        ++at_;
        return true;
      }
      if (peek() != ',') return fail("expected ',' or ']'");
      ++at_;
    }
  }

  bool digits() {
    const std::size_t start = at_;
    while (!atEnd() && peek() >= '0' && peek() <= '9') ++at_;
    return at_ > start;
  }

  bool number(std::string& out) {
    const std::size_t start = at_;
    if (!atEnd() && peek() == '-') ++at_;
    if (atEnd() || peek() < '0' || peek() > '9') return failAt(start, "unexpected character");
    // A leading 0 stands alone: in "01" the number ends after the 0, and the caller refuses the 1.
    if (peek() == '0') {
      ++at_;
    } else {
      digits();
    }
    // A point or an exponent needs at least one digit after it, so "1." and "1e" fail.
    if (!atEnd() && peek() == '.') {
      ++at_;
      if (!digits()) return fail("expected a digit");
    }
    if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
      ++at_;
      if (!atEnd() && (peek() == '+' || peek() == '-')) ++at_;
      if (!digits()) return fail("expected a digit");
    }
    // Kept as written. No value is computed here, so range limits are left to whoever reads the
    // text.
    out = std::string(text_.substr(start, at_ - start));
    return true;
  }



  // Exactly four hexadecimal digits of either case, most significant first.
  bool hex4(uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (atEnd()) return fail("unexpected end of the text");
      const char c = peek();
      uint32_t digit;
      if (c >= '0' && c <= '9') digit = uint32_t(c - '0');
      else if (c >= 'a' && c <= 'f') digit = uint32_t(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') digit = uint32_t(c - 'A' + 10);
      else return fail("expected a hexadecimal digit");
      out = out << 4 | digit;
      ++at_;
    }
    return true;
  }

  // One UTF-8 sequence from the text, checked: shortest form, no surrogates, at most
  // U+10FFFF.
  bool utf8Sequence(std::string& out) {
    const std::size_t start = at_;
    const uint8_t lead = uint8_t(peek());
    int more;
    uint32_t cp;
    // Leads 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 exceed U+10FFFF.
    // These, and stray continuation bytes, fall to the refusal.
    if (lead >= 0xC2 && lead <= 0xDF) more = 1, cp = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) more = 2, cp = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) more = 3, cp = lead & 0x07;
    else return fail("not UTF-8");
    ++at_;
    for (int i = 0; i < more; ++i) {
      // The error points at the lead byte, not at the bad continuation byte.
      if (atEnd() || (uint8_t(peek()) & 0xC0) != 0x80) return failAt(start, "not UTF-8");
      cp = cp << 6 | (uint8_t(peek()) & 0x3F);
      ++at_;
    }
    // Overlong three- and four-byte forms, surrogates and values past U+10FFFF fail. E0 80 80
    // decodes to 0, which is below 0x800; ED A0 80 decodes to U+D800.
    if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return failAt(start, "not UTF-8");
    }
    out.append(text_.substr(start, at_ - start));
    return true;
  }

  bool string(std::string& out) {
    ++at_;  // the opening quote
    out.clear();
    for (;;) {
      if (atEnd()) return fail("unexpected end of the text in a string");
      const char c = peek();
      if (c == '"') {
        ++at_;
        return true;
      }
      // Raw bytes below 0x20 must be written as escapes.
      if (uint8_t(c) < 0x20) return fail("a control character in a string");
      if (uint8_t(c) >= 0x80) {
        if (!utf8Sequence(out)) return false;
        continue;
      }
      if (c != '\\') {
        out += c;
        ++at_;
        continue;
      }
      ++at_;
      if (atEnd()) return fail("unexpected end of the text in a string");
      const char escape = peek();
      ++at_;
      switch (escape) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          // Points at the backslash, so surrogate errors report where the escape began.
          const std::size_t start = at_ - 2;
          uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return failAt(start, "a lone surrogate");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low;
            if (text_.substr(at_, 2) != "\\u") return failAt(start, "a lone surrogate");
            at_ += 2;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return failAt(start, "a lone surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          platform::appendUtf8(out, char32_t(cp));
          break;
        }
        // at_ - 2 is the backslash before the unknown letter.
        default: return failAt(at_ - 2, "an unknown escape");
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  JsonError error_;
};

}  // namespace

// A linear search over the members in written order; the first match wins.
const JsonValue* JsonValue::find(std::string_view name) const {
  for (const auto& member : members) {
    if (member.first == name) return &member.second;
  }
  return nullptr;
}

std::string JsonError::describe() const {
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
}

// error is set only when the read fails.
std::optional<JsonValue> readJson(std::string_view text, JsonError& error) {
  Reader reader(text);
  JsonValue out;
  if (!reader.document(out)) {
    error = reader.error();
    return std::nullopt;
  }
  return out;
}

}  // namespace kestrand::kst

/*
 * Implements CsvReader::next as a character-by-character state machine. quoted says whether the
 * reader is inside quotes, and wasQuoted whether the current field began with one. lineNow_ counts
 * every newline, including those inside quoted fields, so start_ holds the line each record begins
 * on.
 */
#include "app/kst/csv_reader.h"

namespace kestrand::kst {

bool CsvReader::next(std::vector<std::string>& fields) {
  fields.clear();
  start_ = lineNow_;
  int c = in_.get();
  // At the end of input it gives false with error_ left as it was, which is how the caller tells
  // the end from a mistake.
  if (c == std::char_traits<char>::eof()) return false;
  std::string field;
  bool quoted = false;      // inside quotes
  bool wasQuoted = false;   // the field began with a quote
  for (;; c = in_.get()) {
    // Input that ends without a line end still yields its last record: "a,b" with no LF gives
    // {"a", "b"}.
    if (c == std::char_traits<char>::eof()) {
      if (quoted) {
        error_ = "a quoted field is not closed";
        return false;
      }
      fields.push_back(std::move(field));
      return true;
    }
    const char ch = char(c);
    if (quoted) {
      if (ch == '"') {
        // Inside quotes, a doubled quote is one literal quote: "a""b" reads as a"b.
        if (in_.peek() == '"') {
          in_.get();
          field += '"';
        } else {
          quoted = false;
        }
      } else {
        if (ch == '\n') ++lineNow_;
        field += ch;
      }
      continue;
    }
    if (ch == ',') {
      fields.push_back(std::move(field));
      field.clear();
      wasQuoted = false;
      continue;
    }
    // A CR is dropped only when an LF follows it; a lone CR stays in the field as text.
    if (ch == '\r' && in_.peek() == '\n') continue;  // CRLF: the LF ends the record
    if (ch == '\n') {
      ++lineNow_;
      fields.push_back(std::move(field));
      return true;
    }
    if (ch == '"') {
      // A quote is allowed only as a field's first character, and only once.
      if (!field.empty() || wasQuoted) {
        error_ = "a quote inside a field that is not quoted";
        return false;
      }
      quoted = true;
      wasQuoted = true;
      continue;
    }
    if (wasQuoted) {
      error_ = "text after the closing quote of a field";
      return false;
    }
    field += ch;
  }
}

}  // namespace kestrand::kst

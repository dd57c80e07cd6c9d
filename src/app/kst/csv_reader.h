// CSV records read back (RFC 4180, as kst export writes them): fields separated by
// commas, records by CRLF or LF; a quoted field may hold commas, quotes (doubled) and
// line ends. Each record comes with the line it starts on, for the messages.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace kestrand::kst {

class CsvReader {
 public:
  explicit CsvReader(std::istream& in) : in_(in) {}

  // The next record: true when one was read; false at the end, or on a mistake (then
  // error() says what, and line() where).
  bool next(std::vector<std::string>& fields);
  std::size_t line() const { return start_; }  // where the record last read starts, from 1
  const std::string& error() const { return error_; }

 private:
  std::istream& in_;
  std::size_t lineNow_ = 1;
  std::size_t start_ = 1;
  std::string error_;
};

}  // namespace kestrand::kst

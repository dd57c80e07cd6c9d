// The export formats, one record at a time, always UTF-8:
//   csv    RFC 4180: a header line of column names, then one line per record, lines
//          ended by CRLF; a field holding a comma, a double quote, CR or LF is quoted,
//          its quotes doubled. A null is an empty field, an empty text or empty bytes
//          an empty quoted field (""), so that loaders that read an empty field as
//          null keep them apart. Bytes are base64.
//   tsv    a header line, then one line per record, fields separated by tabs, lines
//          ended by LF; a backslash, tab, CR or LF inside a field is written \\, \t,
//          \r, \n. A null is an empty field; bytes are base64.
//   json   an array of objects, one per record (one line each); arrays for
//          dimensioned fields; numbers as numbers, DECIMAL as exact text; bytes base64.
//   jsonl  the same objects, one per line, without the array.
//   sql    one INSERT statement per record (the table's DDL: kst schema); texts in
//          single quotes, bytes as hex literals X'...', null as NULL.
// BytesForm::hex writes bytes, in every format but sql, as "\x" and hexadecimal digits
// instead of base64: the form PostgreSQL reads into a BYTEA.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kst/record_values.h"

namespace kestrand::kst {

enum class BytesForm { base64, hex };

class ExportWriter {
 public:
  virtual ~ExportWriter() = default;
  virtual void begin() = 0;
  virtual void record(const RecordValues& values) = 0;
  virtual void end() = 0;
};

// None for a format it does not know.
std::unique_ptr<ExportWriter> makeExportWriter(const std::string& format, std::ostream& out, const RecordValues& values,
                                               const std::string& table, BytesForm bytes = BytesForm::base64);

}  // namespace kestrand::kst

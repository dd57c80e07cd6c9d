/*
 * Implements the export formats behind ExportWriter. makeExportWriter picks a writer by format
 * name; the caller then calls begin once, record once per record and end once. Each writer takes a
 * RecordValues at construction for its header, column names or JSON keys. Each record is read as
 * values.fields() followed by values.memos(), and that order must match the names taken at
 * construction. The writers build a whole line in a string before writing it to the stream.
 */
#include "app/kst/export_writer.h"

#include <array>
#include <ostream>
#include <string_view>

#include "app/kst/byte_text.h"
#include "app/kst/json_text.h"
#include "app/kst/sql_schema.h"

namespace kestrand::kst {

namespace {

std::string bytesText(const std::string& bytes, BytesForm form) {
  return form == BytesForm::hex ? backslashHex(bytes) : base64(bytes);
}

// A value as the delimited formats hold it, before quoting: its text, or for bytes their
// base64 or hex (made in `scratch`).
std::string_view plainText(const Value& value, BytesForm form, std::string& scratch) {
  // A null gives an empty view. For bytes the encoded text lives in `scratch`, so the returned
  // view lasts only until `scratch` is next changed.
  switch (value.kind) {
    case ValueKind::null: return {};
    case ValueKind::bytes: scratch = bytesText(value.text, form); return scratch;
    default: return value.text;
  }
}

// The bytes that make a CSV field quoted.
constexpr std::array<bool, 256> kCsvSpecial = [] {
  // A 256-entry table lets append test each byte with one lookup.
  std::array<bool, 256> special{};
  for (unsigned char c : {',', '"', '\r', '\n'}) special[c] = true;
  return special;
}();

class DelimitedWriter final : public ExportWriter {
 public:
  DelimitedWriter(std::ostream& out, const RecordValues& values, bool csv, BytesForm form)
      : out_(out), values_(values), csv_(csv), form_(form) {}

  void begin() override {
    // Header names are passed as not held, so an empty name is written as an empty field without
    // quotes.
    for (const std::string& name : values_.names()) append(name, false);
    finish();
  }
  void record(const RecordValues& values) override {
    for (const auto* list : {&values.fields(), &values.memos()}) {
      // `held` is false only for a null, so a null becomes an empty field and an empty text
      // becomes "".
      for (const Value& value : *list) append(plainText(value, form_, scratch_), value.kind != ValueKind::null);
    }
    finish();
  }
  void end() override {}

 private:
  // `held`: the field holds a value (not null); in CSV an empty one is quoted, so that
  // it stays apart from a null.
  void append(std::string_view field, bool held) {
    if (!first_) line_ += csv_ ? ',' : '\t';
    first_ = false;
    if (csv_) {
      // An empty held value, or one containing a comma, quote, CR or LF, is quoted with its quotes
      // doubled: a"b becomes "a""b".
      bool special = held && field.empty();
      for (char c : field) special |= kCsvSpecial[static_cast<unsigned char>(c)];
      if (!special) {
        line_ += field;
        return;
      }
      line_ += '"';
      for (char c : field) {
        if (c == '"') line_ += '"';
        line_ += c;
      }
      line_ += '"';
      return;
    }
    // TSV never quotes; it escapes the backslash, tab, CR and LF instead.
    for (char c : field) {
      switch (c) {
        case '\\': line_ += "\\\\"; break;
        case '\t': line_ += "\\t"; break;
        case '\r': line_ += "\\r"; break;
        case '\n': line_ += "\\n"; break;
        default: line_ += c;
      }
    }
  }
  void finish() {
    line_ += csv_ ? "\r\n" : "\n";
    out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
    line_.clear();  // keeps its room for the next line
    first_ = true;
  }

  std::ostream& out_;
  const RecordValues& values_;
  bool csv_;
  BytesForm form_;
  bool first_ = true;
  std::string line_;     // the line being made, kept for its room
  std::string scratch_;  // a bytes value's base64
};

std::string jsonValue(const Value& value, BytesForm form) {
  switch (value.kind) {
    case ValueKind::null: return "null";
    case ValueKind::integer:
    case ValueKind::real: return value.text;
    case ValueKind::bytes: return jsonString(bytesText(value.text, form));
    default: return jsonString(value.text);
  }
}

class JsonWriter final : public ExportWriter {
 public:
  JsonWriter(std::ostream& out, const RecordValues& values, bool lines, BytesForm form)
      : out_(out), values_(values), lines_(lines), form_(form) {
    // One key text is built per leaf, then one per name after the first columns().size() names.
    // record() uses them in the same order, leaves first and memos after, indexing by position.
    for (const Leaf& leaf : values.leaves()) keys_.push_back(jsonString(leaf.name) + ": ");
    const std::vector<std::string> names = values.names();
    for (std::size_t m = values.columns().size(); m < names.size(); ++m) keys_.push_back(jsonString(names[m]) + ": ");
  }

  void begin() override {
    if (!lines_) out_ << "[";
  }
  void record(const RecordValues& values) override {
    std::string line;
    // In array form the first record is preceded by a newline and each later one by a comma and
    // newline.
    if (!lines_) line += count_ == 0 ? "\n" : ",\n";
    line += "{";
    std::size_t flat = 0;
    std::size_t key = 0;
    for (const Leaf& leaf : values.leaves()) {
      if (key > 0) line += ", ";
      line += keys_[key++];
      // `flat` is shared across leaves, so each leaf takes its values from fields() where the
      // previous leaf stopped.
      nested(line, leaf, 0, values.fields(), flat);
    }
    for (const Value& memo : values.memos()) {
      if (key > 0) line += ", ";
      line += keys_[key++] + jsonValue(memo, form_);
    }
    line += "}";
    if (lines_) line += "\n";
    out_ << line;
    ++count_;
  }
  void end() override {
    // An array with no records closes as "[]".
    if (!lines_) out_ << (count_ == 0 ? "]\n" : "\n]\n");
  }

 private:
  void nested(std::string& line, const Leaf& leaf, std::size_t level, const std::vector<Value>& fields,
              std::size_t& flat) {
    // Recursion goes one dimension per level. Dimensions of 2 and 3 give [[a, b, c], [d, e, f]]
    // and consume six values in order.
    if (level == leaf.dims.size()) {
      line += jsonValue(fields[flat++], form_);
      return;
    }
    line += "[";
    for (uint32_t e = 0; e < leaf.dims[level].count; ++e) {
      if (e > 0) line += ", ";
      nested(line, leaf, level + 1, fields, flat);
    }
    line += "]";
  }

  std::ostream& out_;
  const RecordValues& values_;
  bool lines_;
  BytesForm form_;
  std::vector<std::string> keys_;  // the names' JSON texts, colon added
  uint64_t count_ = 0;
};

// DECIMAL goes unquoted here, unlike in JSON, where it becomes a string. Dates, times and texts
// take the quoted branch, with single quotes doubled: O'Brien becomes 'O''Brien'.
std::string sqlValue(const Value& value) {
  switch (value.kind) {
    case ValueKind::null: return "NULL";
    case ValueKind::integer:
    case ValueKind::real:
    case ValueKind::decimal: return value.text;
    case ValueKind::bytes: return "X'" + hexDigits(value.text) + "'";
    default: {
      std::string out = "'";
      for (char c : value.text) {
        if (c == '\'') out += '\'';
        out += c;
      }
      return out + "'";
    }
  }
}

class SqlWriter final : public ExportWriter {
 public:
  SqlWriter(std::ostream& out, const RecordValues& values, const std::string& table) : out_(out) {
    // The INSERT prefix with its quoted column list is built once and copied into each record's
    // line.
    prefix_ = "INSERT INTO " + quoted(table) + " (";
    bool first = true;
    for (const std::string& name : values.names()) {
      prefix_ += (first ? "" : ", ") + quoted(name);
      first = false;
    }
    prefix_ += ") VALUES (";
  }
  void begin() override {}
  void record(const RecordValues& values) override {
    std::string line = prefix_;
    bool first = true;
    for (const auto* list : {&values.fields(), &values.memos()}) {
      for (const Value& value : *list) {
        if (!first) line += ", ";
        first = false;
        line += sqlValue(value);
      }
    }
    line += ");\n";
    out_ << line;
  }
  void end() override {}

 private:
  std::ostream& out_;
  std::string prefix_;
};

}  // namespace

std::unique_ptr<ExportWriter> makeExportWriter(const std::string& format, std::ostream& out, const RecordValues& values,
                                               const std::string& table, BytesForm bytes) {
  if (format == "csv") return std::make_unique<DelimitedWriter>(out, values, true, bytes);
  if (format == "tsv") return std::make_unique<DelimitedWriter>(out, values, false, bytes);
  if (format == "json") return std::make_unique<JsonWriter>(out, values, false, bytes);
  if (format == "jsonl") return std::make_unique<JsonWriter>(out, values, true, bytes);
  if (format == "sql") return std::make_unique<SqlWriter>(out, values, table);
  // An unknown format gives nullptr. The sql writer never receives the bytes form.
  return nullptr;
}

}  // namespace kestrand::kst

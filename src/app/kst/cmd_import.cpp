// kst import FILE TABLE DATA.csv|DATA.jsonl: records added to a table through ADD, all
// in one transaction (LOGOUT, then COMMIT; ROLLBACK on the first record that fails), so
// that an import either adds every record or none. Keys are kept by ADD as for any
// program; a record that breaks a unique key or a field's type is reported with its
// line.
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string_view>

#include "app/kst/columns.h"
#include "app/kst/command.h"
#include "app/kst/csv_reader.h"
#include "app/kst/import_values.h"
#include "app/kst/json_reader.h"
#include "app/kst/opened_table.h"
#include "app/kst/progress_bar.h"
#include "app/kst/text_utf8.h"
#include "filelayer/mode_word.h"
#include "filelayer/operation_code.h"

namespace kestrand::kst {

namespace {

// The UTF-8 byte order mark, removed from the start of a data file before parsing.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

using Row = std::vector<std::optional<std::string>>;  // flat columns, then memos; none is null

// The columns a record is read into: the flat columns of the export, then the memos.
struct Layout {
  // A reference to the table's definition: the Layout must not outlive the OpenedTable it came
  // from.
  const TableDefinition& definition;
  std::vector<Leaf> leaves;
  std::vector<FlatColumn> columns;

  // columns is derived from leaves, so leaves must be built first; the member order guarantees
  // this.
  explicit Layout(const TableDefinition& d) : definition(d), leaves(leavesOf(d)), columns(flatColumns(leaves)) {}
  // A row's slots are the flat columns followed by one slot per memo. For example, 5 columns and 2
  // memos give 7 slots, with memo 1 at slot 6.
  std::size_t width() const { return columns.size() + definition.memos.size(); }
  std::string name(std::size_t i) const {
    // Flat columns keep their own names; memo names go through nameText(), which is also how the
    // header and JSON names are compared.
    return i < columns.size() ? columns[i].name : nameText(definition.memos[i - columns.size()].name());
  }
};

// Reads the records of one format into rows; each row's line.
class RowSource {
 public:
  virtual ~RowSource() = default;
  // True when a row was read; false at the end or on a mistake (error() then says it).
  virtual bool next(Row& row) = 0;
  virtual std::size_t line() const = 0;
  const std::string& error() const { return error_; }

 protected:
  // Empty after a clean end of input; runImport() uses this to tell the end of the data from a
  // mistake.
  std::string error_;
};

class CsvSource final : public RowSource {
 public:
  // start() must run before next(): it reads the header and fills places_, and next() checks each
  // line against places_.
  CsvSource(std::istream& in, const Layout& layout) : reader_(in), layout_(layout) {}

  // The header: every name a column of the table, none twice.
  bool start() {
    std::vector<std::string> names;
    if (!reader_.next(names)) {
      // The reader stopped without an error, so the input has no lines at all.
      error_ = reader_.error().empty() ? "no header line" : reader_.error();
      return false;
    }
    // A byte order mark, as some spreadsheets write one, is not part of the first name.
    if (!names.empty() && names[0].starts_with(kByteOrderMark)) names[0].erase(0, kByteOrderMark.size());
    std::map<std::string, std::size_t> known;
    // Maps each column name to its slot. If two columns share a name, emplace keeps the first.
    for (std::size_t i = 0; i < layout_.width(); ++i) known.emplace(layout_.name(i), i);
    for (const std::string& name : names) {
      const auto found = known.find(name);
      if (found == known.end()) {
        error_ = "the table has no column " + name;
        return false;
      }
      for (std::size_t placed : places_) {
        if (placed == found->second) {
          error_ = "the column " + name + " is named twice";
          return false;
        }
      }
      // For example, with the layout A=0, B=1, the header "B,A" gives places_ {1, 0}.
      places_.push_back(found->second);
    }
    return true;
  }

  bool next(Row& row) override {
    std::vector<std::string> fields;
    if (!reader_.next(fields)) {
      error_ = reader_.error();
      return false;
    }
    // Every line must have exactly as many fields as the header. The count is the only check here;
    // the values are checked later, by fillRecord().
    if (fields.size() != places_.size()) {
      error_ = std::to_string(fields.size()) + " fields where the header names " + std::to_string(places_.size());
      return false;
    }
    // Columns the header does not name stay null. For example, with places_ {1, 0} and fields
    // {"x", "y"}, the row is {"y", "x"} and any later slots are null.
    row.assign(layout_.width(), std::nullopt);
    for (std::size_t i = 0; i < fields.size(); ++i) row[places_[i]] = std::move(fields[i]);
    return true;
  }
  // The line count comes from the CSV reader, so a quoted field spanning several lines is counted
  // as the reader counts it.
  std::size_t line() const override { return reader_.line(); }

 private:
  CsvReader reader_;
  const Layout& layout_;
  std::vector<std::size_t> places_;  // each header column's place in a row
};

class JsonLinesSource final : public RowSource {
 public:
  // leafStart_ holds a running sum of each leaf's element count, the product of its dimensions.
  // For example, a scalar, an array of 3 and a 2x2 array start at 0, 1 and 4.
  JsonLinesSource(std::istream& in, const Layout& layout) : in_(in), layout_(layout) {
    std::size_t flat = 0;
    for (std::size_t l = 0; l < layout.leaves.size(); ++l) {
      leafStart_.push_back(flat);
      std::size_t count = 1;
      for (const Dimension& dim : layout.leaves[l].dims) count *= dim.count;
      flat += count;
    }
  }

  bool next(Row& row) override {
    std::string text;
    do {
      // At the end of the input this returns false with error_ still empty, which is the clean
      // end.
      if (!std::getline(in_, text)) return false;
      ++line_;
      // The byte order mark is removed only on the first line.
      if (line_ == 1 && text.starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
      // A CR left by CRLF line ends is dropped.
      if (!text.empty() && text.back() == '\r') text.pop_back();
    } while (text.find_first_not_of(" \t") == std::string::npos);
    JsonError syntax;
    const std::optional<JsonValue> object = readJson(text, syntax);
    if (!object) {
      // The syntax error's column is counted within this line.
      error_ = "column " + std::to_string(syntax.column) + ": " + syntax.message;
      return false;
    }
    if (object->kind != JsonValue::Kind::object) {
      error_ = "not a JSON object";
      return false;
    }
    // Members the object does not name stay null. If a name appears twice, the later value
    // overwrites the earlier one.
    row.assign(layout_.width(), std::nullopt);
    for (const auto& [name, value] : object->members) {
      if (!place(name, value, row)) return false;
    }
    return true;
  }
  std::size_t line() const override { return line_; }

 private:
  // A number keeps its text exactly as written; booleans, arrays and objects are refused.
  static bool scalar(const JsonValue& value, std::optional<std::string>& out) {
    switch (value.kind) {
      case JsonValue::Kind::null: out = std::nullopt; return true;
      case JsonValue::Kind::number:
      case JsonValue::Kind::string: out = value.text; return true;
      default: return false;
    }
  }

  // Puts the elements of a dimensioned leaf, nested arrays outermost first, in order.
  bool elements(const Leaf& leaf, std::size_t level, const JsonValue& value, Row& row, std::size_t& flat) {
    if (level == leaf.dims.size()) {
      if (!scalar(value, row[flat++])) {
        error_ = leaf.name + ": an element must be a number, a string or null";
        return false;
      }
      return true;
    }
    // At every level the array must hold exactly the dimension's count; a shorter or longer array
    // is refused.
    if (value.kind != JsonValue::Kind::array || value.items.size() != leaf.dims[level].count) {
      error_ = leaf.name + ": must be an array of " + std::to_string(leaf.dims[level].count) + " elements";
      return false;
    }
    for (const JsonValue& item : value.items) {
      if (!elements(leaf, level + 1, item, row, flat)) return false;
    }
    return true;
  }

  bool place(const std::string& name, const JsonValue& value, Row& row) {
    // Leaves are matched before memos, so a memo with a leaf's name is never reached.
    for (std::size_t l = 0; l < layout_.leaves.size(); ++l) {
      if (layout_.leaves[l].name != name) continue;
      std::size_t flat = leafStart_[l];
      return elements(layout_.leaves[l], 0, value, row, flat);
    }
    for (std::size_t m = 0; m < layout_.definition.memos.size(); ++m) {
      if (nameText(layout_.definition.memos[m].name()) != name) continue;
      // A memo's slot comes after all the flat columns.
      if (!scalar(value, row[layout_.columns.size() + m])) {
        error_ = name + ": must be a string or null";
        return false;
      }
      return true;
    }
    error_ = "the table has no column " + name;
    return false;
  }

  std::istream& in_;
  const Layout& layout_;
  std::vector<std::size_t> leafStart_;  // each leaf's first flat column
  std::size_t line_ = 0;
};

bool endsWith(const std::string& text, const std::string& end) {
  // The comparison ignores case via Windows-1252 upper case, so "DATA.CSV" counts as .csv.
  return text.size() >= end.size() && upperCase1252(text.substr(text.size() - end.size())) == upperCase1252(end);
}

// Puts a row into the table's record and memo buffers; false with `error` naming the
// column.
bool fillRecord(OpenedTable& table, const Layout& layout, const Row& row, std::vector<std::string>& blobs,
          std::string& error) {
  const TableDefinition& d = layout.definition;
  uint8_t* record = table.recordBuffer();
  // The record is zeroed first, so bytes that no column covers are written as zero.
  std::fill(record, record + d.recordLength, uint8_t{0});
  for (std::size_t c = 0; c < layout.columns.size(); ++c) {
    const FlatColumn& column = layout.columns[c];
    const StoredField& field = d.fields[column.field];
    // A column that would reach past recordLength is skipped. The sum is taken in 64 bits so that
    // it cannot wrap.
    if (uint64_t{column.offset} + field.elementSize() > d.recordLength) continue;  // beyond the record: not its bytes
    std::string why;
    // A null slot is passed on too; storeFieldValue() decides what a null becomes.
    if (!storeFieldValue(field, record + column.offset, row[c], d.oem, why)) {
      error = column.name + ": " + why;
      return false;
    }
  }
  for (std::size_t m = 0; m < d.memos.size(); ++m) {
    const StoredMemo& memo = d.memos[m];
    std::string content, why;
    // memoContent() turns the slot's value into the memo's stored bytes; a failure names the memo.
    if (!memoContent(memo, row[layout.columns.size() + m], d.oem, content, why)) {
      error = nameText(memo.name()) + ": " + why;
      return false;
    }
    if (memo.blob()) {
      // BLOB content is kept in blobs[m] and set by runImport() before ADD. Slots of text memos
      // stay unused.
      blobs[m] = std::move(content);
    } else if (uint8_t* buffer = table.memoBuffer(m)) {
      // The memo buffer is filled with spaces before the content is copied in; when memoBuffer()
      // returns null, that memo is not written.
      std::fill(buffer, buffer + memo.size, uint8_t(' '));
      std::copy(content.begin(), content.end(), buffer);
    }
  }
  return true;
}

// Picks the format, opens the data and then the table, starts a transaction with LOGOUT, ADDs a
// record for each row, and COMMITs only when every row and the input are fine.
int runImport(const Options& options, Io& io) {
  const std::string& path = options.positional[0];
  const std::string& dataPath = options.positional[2];
  std::string format = options.value("format").value_or("");
  // Without --format the extension decides. For example, "rows.JSONL" gives jsonl; any other
  // extension leaves the format empty, which is a usage error.
  if (format.empty()) format = endsWith(dataPath, ".jsonl") ? "jsonl" : endsWith(dataPath, ".csv") ? "csv" : "";
  if (format != "csv" && format != "jsonl") {
    io.err << "kst: --format takes csv or jsonl"
           << (format.empty() ? " (the data file's name ends in neither .csv nor .jsonl)" : ", not " + format) << "\n";
    return kExitUsage;
  }
  std::ifstream in(dataPath, std::ios::binary);
  // The data file is opened before the table, so unreadable data stops the command before the
  // table is touched.
  if (!in) return reportProblem(io, "cannot read " + dataPath);

  OpenedTable table;
  if (int code = openTableOrReport(options, io, path, options.positional[1], table, mode::kRemoveMode)) return code;
  const TableDefinition& definition = table.definition();
  const std::string where = path + ": " + nameText(definition.table);
  const Layout layout(definition);

  std::unique_ptr<RowSource> source;
  if (format == "csv") {
    auto csv = std::make_unique<CsvSource>(in, layout);
    // The header is checked before LOGOUT, so a bad header starts no transaction.
    if (!csv->start()) return reportProblem(io, dataPath + ": line 1: " + csv->error() + "; nothing imported");
    source = std::move(csv);
  } else {
    source = std::make_unique<JsonLinesSource>(in, layout);
  }

  // From LOGOUT on, each ADD belongs to the one transaction that COMMIT or ROLLBACK ends.
  if (DriverFailure failure = table.operate(opLogout)) return reportFailure(io, where, failure);
  // The records to come are not counted: the share of the data file read tells the time left.
  ProgressBar bar(io.err, io.terminals.err, nameText(definition.table), terminalColumns());
  std::error_code noSize;
  // The size is needed only for the bar. If it cannot be read (noSize is set), it is 0 and the bar
  // shows no fraction.
  const uintmax_t size = bar.shown() ? std::filesystem::file_size(dataPath, noSize) : 0;
  // From here every way out that is not the commit rolls back.
  auto abandon = [&](const std::string& message) {
    bar.clear();
    // The rollback's own result is not checked; the message always says nothing was imported.
    table.operate(opRollback);
    return reportProblem(io, message + "; nothing imported");
  };
  Row row;
  // One slot per memo, indexed like definition.memos; the slots are reused for every row.
  std::vector<std::string> blobs(definition.memos.size());
  uint64_t done = 0;
  while (source->next(row)) {
    if (bar.shown() && bar.due()) {
      // tellg() can return -1, and then the bar is drawn without a fraction.
      const std::streamoff read = in.tellg();
      bar.draw(done, size > 0 && read >= 0 ? std::optional<double>(double(read) / double(size)) : std::nullopt);
    }
    // The line of the row just read, placed in front of every message about that row.
    const std::string at = dataPath + ": line " + std::to_string(source->line()) + ": ";
    std::string error;
    if (!fillRecord(table, layout, row, blobs, error)) return abandon(at + error);
    for (std::size_t m = 0; m < definition.memos.size(); ++m) {
      if (!definition.memos[m].blob()) continue;
      // Every BLOB of the row is set before ADD, so ADD stores them with the record.
      if (DriverFailure failure = table.setBlob(m, blobs[m])) {
        return abandon(at + nameText(failure.text) + " (error " + std::to_string(failure.code) + ")");
      }
    }
    if (DriverFailure failure = table.operate(opAdd)) {
      return abandon(at + nameText(failure.text) + " (error " + std::to_string(failure.code) + ")");
    }
    ++done;
  }
  // next() returned false. An error message means a mistake in the data; an empty one is the clean
  // end.
  if (!source->error().empty()) {
    return abandon(dataPath + ": line " + std::to_string(source->line()) + ": " + source->error());
  }
  // A read error on the stream is told apart from the normal end of the input.
  if (in.bad()) return abandon("cannot read " + dataPath);
  if (DriverFailure failure = table.operate(opCommit)) {
    bar.clear();
    // A failed commit is rolled back, then reported twice: first the driver's failure, then
    // "nothing imported".
    table.operate(opRollback);
    reportFailure(io, where + ": the commit", failure);
    return reportProblem(io, "nothing imported");
  }
  bar.finish(done);
  // The close comes after the commit, so a close failure is reported although the records are
  // already committed.
  if (DriverFailure failure = table.close()) return reportFailure(io, where, failure);
  return kExitDone;
}

}  // namespace

// Exactly three positional arguments: FILE, TABLE and the data file.
Command importCommand() {
  return {"import",
          "FILE TABLE DATA.csv|DATA.jsonl [--format csv|jsonl]",
          "add records from CSV or JSON lines (the forms kst export writes), all or none",
          "  --format  csv or jsonl; by default the data file's extension says\n"
          "CSV: a header line of column names (any order, any subset), then one record a line.\n"
          "JSON lines: one object a line. Columns and values as kst export writes them: UTF-8\n"
          "(stored in Windows-1252, or code page 437 for OEM tables), DATE YYYY-MM-DD, TIME\n"
          "HH:MM:SS.cc, DECIMAL exact, GROUP members by dotted names, arrays as JSON arrays or\n"
          "suffixed columns, BINARY memos and BLOBs base64 or \\x and hexadecimal digits. A\n"
          "missing column or a null is zero, the empty date or the empty string.\n"
          "All records are added in one transaction, keys kept up to date: when one record\n"
          "cannot be added (a duplicate of a unique key, a value its field cannot hold) the\n"
          "line is reported and nothing of the import is kept.\n",
          {{"format", true}},
          3,
          3,
          runImport};
}

}  // namespace kestrand::kst

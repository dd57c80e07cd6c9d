// kst's PostgreSQL schema and CSV export loaded into a real PostgreSQL server: every
// table of the fixture file (every field type, a GROUP, an array, memos, a BLOB, an
// invalid DATE, an OEM table, accented names) goes in through psql's \copy, and what
// the server counts and sums is what kst's own JSON export of the same records says.
// Without a server to start the test is skipped, saying why; with
// KST_REQUIRE_POSTGRES=1 (as in CI) that is a failure instead.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "app/kst/byte_text.h"
#include "app/kst/json_reader.h"
#include "app/kst/kst_fixture.h"
#include "support/child_process.h"
#include "support/postgres_server.h"
#include "support/temp_dir.h"

namespace kestrand {
namespace {

using kst::JsonValue;
using testing_support::ProcessResult;
using testing_support::runProgram;

ProcessResult kstRun(const std::vector<std::string>& args) { return runProgram(KST_PATH, args); }

bool postgresRequired() {
  const char* value = std::getenv("KST_REQUIRE_POSTGRES");
  return value != nullptr && std::string(value) == "1";
}

// The parts of `text` between separators (a line's fields); a final newline ends the text.
std::vector<std::string> split(std::string text, char separator) {
  if (separator != '\n' && !text.empty() && text.back() == '\n') text.pop_back();
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (separator != '\n' && !text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

JsonValue json(const std::string& text) {
  kst::JsonError error;
  std::optional<JsonValue> value = kst::readJson(text, error);
  EXPECT_TRUE(value.has_value()) << error.describe();
  return value.value_or(JsonValue{});
}

// A record's values by column name, arrays spread over NAME_1, NAME_2, ... as the CSV has them.
void flatten(const std::string& name, const JsonValue& value, std::map<std::string, const JsonValue*>& out) {
  if (value.kind != JsonValue::Kind::array) {
    out[name] = &value;
    return;
  }
  for (std::size_t i = 0; i < value.items.size(); ++i) flatten(name + "_" + std::to_string(i + 1), value.items[i], out);
}

int64_t integerOf(const std::string& text) {
  int64_t n = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), n);
  EXPECT_TRUE(result.ec == std::errc() && result.ptr == text.data() + text.size()) << text;
  return n;
}

// An exact decimal as an integer count of 10^-scale.
int64_t scaled(const std::string& text, int scale) {
  const std::size_t point = text.find('.');
  std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  EXPECT_LE(fraction.size(), std::size_t(scale)) << text;
  fraction.resize(std::size_t(scale), '0');
  const std::string whole = text.substr(0, point);
  const bool negative = !whole.empty() && whole[0] == '-';
  const int64_t units = integerOf(negative ? whole.substr(1) : whole) * int64_t(std::pow(10, scale)) +
                        (scale > 0 ? integerOf(fraction) : 0);
  return negative ? -units : units;
}

std::string decimalText(int64_t units, int scale) {
  const bool negative = units < 0;
  std::string digits = std::to_string(negative ? -units : units);
  if (scale > 0) {
    if (digits.size() <= std::size_t(scale)) digits.insert(0, std::size_t(scale) + 1 - digits.size(), '0');
    digits.insert(digits.size() - std::size_t(scale), ".");
  }
  return (negative ? "-" : "") + digits;
}

// Days from 2000-01-01 to an ISO date (proleptic Gregorian).
int64_t daysSince2000(const std::string& iso) {
  auto civil = [](int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
  };
  return civil(integerOf(iso.substr(0, 4)), integerOf(iso.substr(5, 2)), integerOf(iso.substr(8, 2))) -
         civil(2000, 1, 1);
}

int64_t hundredthsOf(const std::string& time) {
  return ((integerOf(time.substr(0, 2)) * 60 + integerOf(time.substr(3, 2))) * 60 + integerOf(time.substr(6, 2))) *
             100 +
         integerOf(time.substr(9, 2));
}

std::size_t characters(const std::string& utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

struct Column {
  std::string name;
  std::string type;  // information_schema's data_type
  int scale = 0;     // NUMERIC's
};

// What the server is asked of a column: its count of values and one measure of them.
std::string measureSql(const Column& column) {
  const std::string c = "\"" + column.name + "\"";
  std::string measure;
  if (column.type == "date") {
    measure = "sum(" + c + " - DATE '2000-01-01')";
  } else if (column.type.rfind("time", 0) == 0) {
    measure = "sum(round(extract(epoch FROM " + c + ") * 100))::bigint";
  } else if (column.type == "character varying" || column.type == "text" || column.type == "bytea") {
    measure = "sum(length(" + c + "))";
  } else if (column.type == "real" || column.type == "double precision") {
    measure = "sum(" + c + "::float8)";
  } else {
    measure = "sum(" + c + ")";
  }
  return "count(" + c + ") || ' ' || coalesce((" + measure + ")::text, '0')";
}

// The same from kst's JSON values of the column.
std::string expectedMeasure(const Column& column, const std::vector<const JsonValue*>& values) {
  int64_t count = 0;
  int64_t sum = 0;
  double real = 0;
  for (const JsonValue* value : values) {
    if (value == nullptr || value->isNull()) continue;
    ++count;
    const std::string& text = value->text;
    if (column.type == "date") {
      sum += daysSince2000(text);
    } else if (column.type.rfind("time", 0) == 0) {
      sum += hundredthsOf(text);
    } else if (column.type == "bytea") {
      const std::optional<std::string> bytes = kst::fromBase64(text);
      EXPECT_TRUE(bytes.has_value()) << column.name << ": " << text;
      sum += int64_t(bytes.value_or("").size());
    } else if (column.type == "character varying" || column.type == "text") {
      sum += int64_t(characters(text));
    } else if (column.type == "real" || column.type == "double precision") {
      real += std::strtod(text.c_str(), nullptr);
    } else if (column.type == "numeric") {
      sum += scaled(text, column.scale);
    } else {
      sum += integerOf(text);
    }
  }
  if (column.type == "real" || column.type == "double precision") {
    std::ostringstream out;
    out << count << " " << real;
    return out.str();
  }
  return std::to_string(count) + " " + (column.type == "numeric" && count > 0 ? decimalText(sum, column.scale) : std::to_string(sum));
}

// Reals summed by the server come back in its own shortest form: compared as numbers.
bool sameMeasure(const Column& column, const std::string& got, const std::string& want) {
  if (column.type != "real" && column.type != "double precision") return got == want;
  const std::size_t a = got.find(' ');
  const std::size_t b = want.find(' ');
  if (got.substr(0, a) != want.substr(0, b)) return false;
  const double x = std::strtod(got.c_str() + a + 1, nullptr);
  const double y = std::strtod(want.c_str() + b + 1, nullptr);
  return std::fabs(x - y) <= 1e-9 * std::max(std::fabs(x), std::fabs(y));
}

std::string literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

TEST(KstPostgres, EveryTableLoadsIntoPostgresWithTheCountsAndSumsKstExports) {
  testing_support::PostgresServer server;
  if (const std::optional<std::string> why = server.start()) {
    if (postgresRequired()) FAIL() << "KST_REQUIRE_POSTGRES=1, and no PostgreSQL server could be started: " << *why;
    GTEST_SKIP() << "no PostgreSQL server could be started, so nothing was loaded: " << *why;
  }
  testing_support::TempDir dir;
  const std::string fixture = testing_support::makeKstFixture(dir.path().string());

  const ProcessResult listed = kstRun({"tables", fixture, "--json"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  const JsonValue tables = json(listed.out);
  ASSERT_EQ(tables.items.size(), 2u);

  // The DDL of every table at once, then each table's CSV through \copy, as a user
  // would load them.
  const ProcessResult schema = kstRun({"schema", fixture, "--as", "postgres"});
  ASSERT_EQ(schema.exitCode, 0) << schema.err;
  std::string script = schema.out;
  for (const JsonValue& table : tables.items) {
    const std::string name = table.find("name")->text;
    const std::string csv = server.file(name + ".csv");
    const ProcessResult exported = kstRun({"export", fixture, name, "--format", "csv", "--bytes", "hex", "--out", csv});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    script += "\\copy \"" + name + "\" FROM " + literal(csv) + " WITH (FORMAT csv, HEADER MATCH)\n";
  }
  const testing_support::PsqlResult loaded = server.psql(script);
  ASSERT_EQ(loaded.exitCode, 0) << loaded.err << "\n" << script;

  for (const JsonValue& table : tables.items) {
    const std::string name = table.find("name")->text;
    SCOPED_TRACE(name);
    const testing_support::PsqlResult described = server.psql(
        "SELECT column_name, data_type, coalesce(numeric_scale, 0) FROM information_schema.columns "
        "WHERE table_name = " + literal(name) + " ORDER BY ordinal_position;\n"
        "SELECT count(*) FROM pg_indexes WHERE tablename = " + literal(name) + ";\n");
    ASSERT_EQ(described.exitCode, 0) << described.err;
    std::vector<std::string> lines = split(described.out, '\n');
    ASSERT_GE(lines.size(), 2u);
    const std::string indexes = lines.back();
    lines.pop_back();
    std::vector<Column> columns;
    for (const std::string& line : lines) {
      const std::vector<std::string> parts = split(line, '|');
      ASSERT_EQ(parts.size(), 3u) << line;
      columns.push_back({parts[0], parts[1], int(integerOf(parts[2]))});
    }

    // Every key the schema names is an index of the server's (the primary key's too).
    const ProcessResult own = kstRun({"schema", fixture, name, "--as", "postgres"});
    std::size_t wanted = own.out.find("PRIMARY KEY (") != std::string::npos ? 1 : 0;
    for (std::size_t at = own.out.find("INDEX \""); at != std::string::npos; at = own.out.find("INDEX \"", at + 1)) {
      ++wanted;
    }
    EXPECT_EQ(indexes, std::to_string(wanted)) << own.out;

    // The records as kst knows them, from its JSON lines.
    const ProcessResult records = kstRun({"export", fixture, name, "--format", "jsonl"});
    ASSERT_EQ(records.exitCode, 0) << records.err;
    std::vector<JsonValue> objects;
    for (const std::string& line : split(records.out, '\n')) {
      if (!line.empty()) objects.push_back(json(line));
    }
    std::vector<std::map<std::string, const JsonValue*>> rows(objects.size());
    for (std::size_t r = 0; r < objects.size(); ++r) {
      for (const auto& [member, value] : objects[r].members) flatten(member, value, rows[r]);
    }

    std::string query = "SELECT count(*)";
    for (const Column& column : columns) query += ",\n  " + measureSql(column);
    query += "\nFROM \"" + name + "\";\n";
    const testing_support::PsqlResult measured = server.psql(query);
    ASSERT_EQ(measured.exitCode, 0) << measured.err << "\n" << query;
    const std::vector<std::string> got = split(measured.out, '|');
    ASSERT_EQ(got.size(), columns.size() + 1) << measured.out;
    EXPECT_EQ(got[0], std::to_string(integerOf(table.find("records")->text)));
    EXPECT_EQ(got[0], std::to_string(objects.size()));
    for (std::size_t i = 0; i < columns.size(); ++i) {
      std::vector<const JsonValue*> values;
      for (const auto& row : rows) {
        const auto found = row.find(columns[i].name);
        EXPECT_NE(found, row.end()) << columns[i].name << " is not among kst's JSON values";
        values.push_back(found == row.end() ? nullptr : found->second);
      }
      const std::string want = expectedMeasure(columns[i], values);
      EXPECT_TRUE(sameMeasure(columns[i], got[i + 1], want))
          << columns[i].name << " (" << columns[i].type << "): the server has count and sum " << got[i + 1]
          << ", kst " << want;
    }
  }
}

}  // namespace
}  // namespace kestrand

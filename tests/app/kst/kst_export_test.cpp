// kst export, schema and to-sqlite on the fixture file, as real processes: every field
// type, a GROUP, an array, an overlay, memos, a BLOB, an invalid DATE, an OEM table,
// accented table and field names.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "app/kst/kst_fixture.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace kestrand {
namespace {

using testing_support::ProcessResult;
using testing_support::runProgram;

// Expected CSV: group members appear as ADDR.CITY and ADDR.ZIP, array elements as SCORES_1 to
// SCORES_3, and rows end in CRLF. Fields holding a comma, a quote or a line break are quoted with
// inner quotes doubled, the invalid date of ID 2 is left empty, and PIC and DOC are in base64.
const std::string kCsv =
    "ID,B,S,US,BORN,AT,UL,SR,R,AMOUNT,PR\u00c9NOM,CODE,TAG,ADDR.CITY,ADDR.ZIP,SCORES_1,SCORES_2,SCORES_3,NOTES,PIC,DOC\r\n"
    "1,255,-12,65000,1850-07-04,13:45:30.25,4000000000,1.5,0.1,-12345.67,Zo\u00e9,\"A,1\",\"t\"\"q\",Besan\u00e7on,25,"
    "1,-2,3,\"Line one\r\nLine \"\"two\"\"\",AAH/IEE=,ABBibG9i\r\n"
    "2,0,0,0,,00:00:00.00,0,-0.25,1e+300,0.05,adam,\"\",\"\",\"\",\"\",0,0,0,\"\",\"\",\"\"\r\n"
    "3,0,0,0,2024-02-29,23:59:59.99,0,0,0,9999999.99,ADAM,B,\"\",\"\",\"\",0,0,0,caf\u00e9,\"\",\"\"\r\n";

// One object per record: the array stays a single SCORES list, the decimal AMOUNT is a string
// while the integer and real fields are numbers, and the invalid date is null.
const std::string kJsonRecords[] = {
    "{\"ID\": 1, \"B\": 255, \"S\": -12, \"US\": 65000, \"BORN\": \"1850-07-04\", \"AT\": \"13:45:30.25\", "
    "\"UL\": 4000000000, \"SR\": 1.5, \"R\": 0.1, \"AMOUNT\": \"-12345.67\", \"PR\u00c9NOM\": \"Zo\u00e9\", "
    "\"CODE\": \"A,1\", \"TAG\": \"t\\\"q\", \"ADDR.CITY\": \"Besan\u00e7on\", \"ADDR.ZIP\": \"25\", "
    "\"SCORES\": [1, -2, 3], \"NOTES\": \"Line one\\r\\nLine \\\"two\\\"\", \"PIC\": \"AAH/IEE=\", \"DOC\": \"ABBibG9i\"}",
    "{\"ID\": 2, \"B\": 0, \"S\": 0, \"US\": 0, \"BORN\": null, \"AT\": \"00:00:00.00\", \"UL\": 0, \"SR\": -0.25, "
    "\"R\": 1e+300, \"AMOUNT\": \"0.05\", \"PR\u00c9NOM\": \"adam\", \"CODE\": \"\", \"TAG\": \"\", \"ADDR.CITY\": \"\", "
    "\"ADDR.ZIP\": \"\", \"SCORES\": [0, 0, 0], \"NOTES\": \"\", \"PIC\": \"\", \"DOC\": \"\"}",
    "{\"ID\": 3, \"B\": 0, \"S\": 0, \"US\": 0, \"BORN\": \"2024-02-29\", \"AT\": \"23:59:59.99\", \"UL\": 0, \"SR\": 0, "
    "\"R\": 0, \"AMOUNT\": \"9999999.99\", \"PR\u00c9NOM\": \"ADAM\", \"CODE\": \"B\", \"TAG\": \"\", \"ADDR.CITY\": \"\", "
    "\"ADDR.ZIP\": \"\", \"SCORES\": [0, 0, 0], \"NOTES\": \"caf\u00e9\", \"PIC\": \"\", \"DOC\": \"\"}",
};

// The warning gives the table in its stored case, the row in export order and its record number,
// the field, and the decoded date parts.
const std::string kInvalidDateWarning =
    "kst: warning: CAF\u00c9: row 2 (record number 3), BORN: invalid date (day 30, month 2, year 2020), exported as "
    "null\n";

// The fixture file is built once in a temporary directory and shared by every test. The statics
// are pointers so that SetUpTestSuite can create them and TearDownTestSuite can delete them.
class KstExport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing_support::TempDir();
    fixture_ = new std::string(testing_support::makeKstFixture(dir_->path().string()));
  }
  static void TearDownTestSuite() {
    delete fixture_;
    delete dir_;
  }
  // Runs the kst program at KST_PATH as a separate process and captures its exit code, stdout and
  // stderr.
  static ProcessResult kst(std::vector<std::string> args) { return runProgram(KST_PATH, args); }

  static testing_support::TempDir* dir_;
  static std::string* fixture_;
};
testing_support::TempDir* KstExport::dir_ = nullptr;
std::string* KstExport::fixture_ = nullptr;

TEST_F(KstExport, CsvHoldsEveryValueAndWarnsOfTheInvalidDate) {
  // The table named as the user types it, in another letter case than stored.
  const ProcessResult result = kst({"export", *fixture_, "caf\u00e9"});
  // The lowercase accented name still finds the table stored as CAFÉ.
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, kCsv);
  EXPECT_EQ(result.err, kInvalidDateWarning);
}

TEST_F(KstExport, JsonAndJsonLinesHoldTheSameObjects) {
  const ProcessResult json = kst({"export", *fixture_, "CAF\u00c9", "--format", "json"});
  EXPECT_EQ(json.exitCode, 0);
  // JSON is one array with ",\n" between objects and a newline after the closing bracket.
  EXPECT_EQ(json.out, "[\n" + kJsonRecords[0] + ",\n" + kJsonRecords[1] + ",\n" + kJsonRecords[2] + "\n]\n");
  EXPECT_EQ(json.err, kInvalidDateWarning);
  const ProcessResult lines = kst({"export", *fixture_, "CAF\u00c9", "--format", "jsonl"});
  // JSON lines give the same objects as the array, one per line, with no brackets or commas.
  EXPECT_EQ(lines.out, kJsonRecords[0] + "\n" + kJsonRecords[1] + "\n" + kJsonRecords[2] + "\n");
}

TEST_F(KstExport, TsvEscapesAndSqlQuotes) {
  const ProcessResult tsv = kst({"export", *fixture_, "CAF\u00c9", "--format", "tsv"});
  // Only the header and the first row are read; the header is skipped.
  std::istringstream lines(tsv.out);
  std::string header, first;
  std::getline(lines, header);
  std::getline(lines, first);
  // TSV writes CR and LF as the two-character escapes \r and \n, and leaves commas and quotes
  // unquoted.
  EXPECT_EQ(first,
            "1\t255\t-12\t65000\t1850-07-04\t13:45:30.25\t4000000000\t1.5\t0.1\t-12345.67\tZo\u00e9\tA,1\tt\"q\t"
            "Besan\u00e7on\t25\t1\t-2\t3\tLine one\\r\\nLine \"two\"\tAAH/IEE=\tABBibG9i");
  const ProcessResult sql = kst({"export", *fixture_, "CAF\u00c9", "--format", "sql"});
  // SQL single-quotes strings, keeps the CRLF raw inside the literal, and writes PIC and DOC as
  // X'…' hex literals.
  EXPECT_NE(sql.out.find("VALUES (1, 255, -12, 65000, '1850-07-04', '13:45:30.25', 4000000000, 1.5, 0.1, -12345.67, "
                         "'Zo\u00e9', 'A,1', 't\"q', 'Besan\u00e7on', '25', 1, -2, 3, 'Line one\r\nLine \"two\"', "
                         "X'0001FF2041', X'0010626C6F62');\n"),
            std::string::npos)
      << sql.out;
  // The invalid date of ID 2 becomes NULL in the SQL output.
  EXPECT_NE(sql.out.find("VALUES (2, 0, 0, 0, NULL, "), std::string::npos);
}

TEST_F(KstExport, BytesCanBeWrittenAsPostgresReadsThem) {
  const ProcessResult csv = kst({"export", *fixture_, "CAF\u00c9", "--bytes", "hex"});
  // With --bytes hex, CSV writes the bytes as \x followed by hex digits; in JSON the backslash is
  // escaped, so it appears doubled.
  EXPECT_NE(csv.out.find(",\\x0001FF2041,\\x0010626C6F62\r\n"), std::string::npos) << csv.out;
  const ProcessResult json = kst({"export", *fixture_, "CAF\u00c9", "--format", "jsonl", "--bytes", "hex"});
  EXPECT_NE(json.out.find("\"PIC\": \"\\\\x0001FF2041\", \"DOC\": \"\\\\x0010626C6F62\"}\n"), std::string::npos)
      << json.out;
  // SQL keeps its hex literals.
  const ProcessResult sql = kst({"export", *fixture_, "CAF\u00c9", "--format", "sql", "--bytes", "hex"});
  EXPECT_NE(sql.out.find("X'0001FF2041', X'0010626C6F62');\n"), std::string::npos);
}

TEST_F(KstExport, OemTableComesFromCodePage437) {
  // The second record holds box drawings and a Greek letter, which Windows-1252 lacks.
  const ProcessResult result = kst({"export", *fixture_, "dos", "--format", "json"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out,
            "[\n{\"NAME\": \"M\u00fcller\", \"TXT\": \"Gr\u00fc\u00dfe\"},\n"
            "{\"NAME\": \"\u2554\u2550\u2557\", \"TXT\": \"\u03b1\"}\n]\n");
}

TEST_F(KstExport, AMemberReachingPastTheRecordIsNullWithAWarning) {
  const std::string file = testing_support::makeKstOverhang(dir_->path().string());
  const ProcessResult result = kst({"export", file, "G", "--format", "jsonl"});
  EXPECT_EQ(result.exitCode, 0);
  // The overhang fixture's PAIR.L has a second element that lies past the record's end: the first
  // element is decoded, the second is null, and the warning names it PAIR.L_2.
  EXPECT_EQ(result.out, "{\"PAIR.N\": [1, 2], \"PAIR.L\": [148033, null]}\n");
  EXPECT_EQ(result.err, "kst: warning: G: row 1 (record number 2), PAIR.L_2: lies beyond the record, exported as null\n");
}

TEST_F(KstExport, KeyOrderAndOutputFile) {
  const std::string out = dir_->file("born.csv");
  // K_BORN: BORN descending (the invalid date sorts as its stored bytes), then ID.
  const ProcessResult result = kst({"export", *fixture_, "CAF\u00c9", "--order", "k_born", "--out", out});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "");
  std::istringstream lines(testing_support::fileBytes(out));
  std::string ids;
  for (std::string line; std::getline(lines, line);) {
    // Only rows start with a digit, since the header starts with a letter. The IDs have one digit,
    // so two characters give "3,", and the rows in order give "3,2,1,".
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) ids += line.substr(0, 2);
  }
  // BORN descends: 2024-02-29, then the stored invalid date, then 1850-07-04.
  EXPECT_EQ(ids, "3,2,1,");
  const ProcessResult noKey = kst({"export", *fixture_, "CAF\u00c9", "--order", "K_NONE"});
  // An unknown key exits with 1 and names the file and the stored table name.
  EXPECT_EQ(noKey.exitCode, 1);
  EXPECT_EQ(noKey.err, "kst: " + *fixture_ + ": CAF\u00c9 has no key K_NONE\n");
}

TEST_F(KstExport, SchemaAsSqliteGivesTypedColumnsAndTheKeys) {
  const ProcessResult result = kst({"schema", *fixture_, "CAF\u00c9", "--as", "sqlite"});
  EXPECT_EQ(result.exitCode, 0);
  // The primary key becomes PRIMARY KEY, the case-insensitive K_NAME gets COLLATE NOCASE, and the
  // unique K_CODE becomes a partial index that skips empty codes.
  EXPECT_EQ(result.out,
            "CREATE TABLE \"CAF\u00c9\" (\n  \"ID\" INTEGER,\n  \"B\" INTEGER,\n  \"S\" INTEGER,\n  \"US\" INTEGER,\n"
            "  \"BORN\" DATE,\n  \"AT\" TIME,\n  \"UL\" INTEGER,\n  \"SR\" REAL,\n  \"R\" REAL,\n"
            "  \"AMOUNT\" NUMERIC(9,2),\n  \"PR\u00c9NOM\" TEXT,\n  \"CODE\" TEXT,\n  \"TAG\" TEXT,\n"
            "  \"ADDR.CITY\" TEXT,\n  \"ADDR.ZIP\" TEXT,\n  \"SCORES_1\" INTEGER,\n  \"SCORES_2\" INTEGER,\n"
            "  \"SCORES_3\" INTEGER,\n  \"NOTES\" TEXT,\n  \"PIC\" BLOB,\n  \"DOC\" BLOB,\n  PRIMARY KEY (\"ID\")\n);\n"
            "CREATE INDEX \"CAF\u00c9_K_NAME\" ON \"CAF\u00c9\" (\"PR\u00c9NOM\" COLLATE NOCASE);\n"
            "CREATE UNIQUE INDEX \"CAF\u00c9_K_CODE\" ON \"CAF\u00c9\" (\"CODE\") WHERE NOT (\"CODE\" = '');\n"
            "CREATE INDEX \"CAF\u00c9_K_BORN\" ON \"CAF\u00c9\" (\"BORN\" DESC, \"ID\");\n"
            "CREATE INDEX \"CAF\u00c9_K_ADDR\" ON \"CAF\u00c9\" (\"ADDR.CITY\", \"ADDR.ZIP\");\n");
}

TEST_F(KstExport, SchemaDialectsSayWhatTheyCan) {
  struct Case {
    const char* dialect;
    std::vector<std::string> lines;
  };
  // Each dialect checks only a few of its lines: the column types it chooses, and how it expresses
  // a case-insensitive key.
  const Case cases[] = {
      {"postgres",
       {"  \"UL\" BIGINT,", "  \"R\" DOUBLE PRECISION,", "  \"PR\u00c9NOM\" VARCHAR(12),", "  \"CODE\" VARCHAR(5),",
        "  \"DOC\" BYTEA,", "CREATE INDEX \"CAF\u00c9_K_NAME\" ON \"CAF\u00c9\" (lower(\"PR\u00c9NOM\"));"}},
      {"sql",
       {"-- key K_NAME ignores letter case in \"PR\u00c9NOM\"", "  \"TAG\" VARCHAR(4),", "  \"DOC\" BLOB,",
        "CREATE INDEX \"CAF\u00c9_K_NAME\" ON \"CAF\u00c9\" (\"PR\u00c9NOM\");"}},
      {"json",
       {"  \"table\": \"CAF\u00c9\",",
        "    {\"name\": \"CITY\", \"type\": \"STRING\", \"offset\": 61, \"size\": 10, \"elements\": 1, \"over\": false, "
        "\"group\": 14, \"groupEntries\": 0, \"length\": 10, \"picture\": \"\"},",
        "    {\"name\": \"RAW\", \"type\": \"STRING\", \"offset\": 0, \"size\": 4, \"elements\": 1, \"over\": true, "
        "\"group\": null, \"groupEntries\": 0, \"length\": 4, \"picture\": \"\"}",
        "    {\"label\": \"PIC\", \"externalName\": null, \"size\": 16, \"binary\": true, \"blob\": false},",
        "    {\"label\": \"K_BORN\", \"externalName\": null, \"dup\": true, \"opt\": false, \"nocase\": false, "
        "\"primary\": false, \"index\": false, \"dynamic\": false, \"passed\": false, \"components\": [{\"field\": 5, "
        "\"name\": \"BORN\", \"descending\": true}, {\"field\": 1, \"name\": \"ID\", \"descending\": false}]},"}},
  };
  for (const Case& c : cases) {
    const ProcessResult result = kst({"schema", *fixture_, "CAF\u00c9", "--as", c.dialect});
    EXPECT_EQ(result.exitCode, 0) << c.dialect;
    for (const std::string& line : c.lines) {
      // Prefixing a newline lets the first line match too, and requiring a newline on both sides
      // makes each expected line a whole output line.
      EXPECT_NE(("\n" + result.out).find("\n" + line + "\n"), std::string::npos) << c.dialect << ": " << line;
    }
  }
}

// Rows of a query on an SQLite database, one line each, values separated by "|", a
// null empty: through the sqlite3 program when it is installed, else the library.
std::string sqliteRows(const std::string& db, const std::string& query) {
  // Both branches give the same text: values joined by "|", one row per line, and NULL as empty.
  if (::access("/usr/bin/sqlite3", X_OK) == 0) {
    ProcessResult result = runProgram("/usr/bin/sqlite3", {"-batch", "-noheader", "-list", db, query});
    EXPECT_EQ(result.err, "");
    return result.out;
  }
  sqlite3* handle = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::string out;
  auto row = [](void* into, int count, char** values, char**) {
    std::string& text = *static_cast<std::string*>(into);
    // A null value is added as empty text, matching the -list output of the sqlite3 program.
    for (int i = 0; i < count; ++i) text += std::string(i > 0 ? "|" : "") + (values[i] != nullptr ? values[i] : "");
    text += "\n";
    return 0;
  };
  // sqlite3_exec calls the lambda once for each result row, passing &out as its first argument.
  EXPECT_EQ(sqlite3_exec(handle, query.c_str(), row, &out, nullptr), SQLITE_OK);
  sqlite3_close(handle);
  return out;
}

TEST_F(KstExport, ToSqliteKeepsEveryValueAndTheKeysAsIndexes) {
  const std::string db = dir_->file("all.db");
  const ProcessResult result = kst({"to-sqlite", *fixture_, db});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, kInvalidDateWarning);
  // Without a table name, to-sqlite exports every table of the file, here CAFÉ and DOS.
  EXPECT_EQ(sqliteRows(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"), "CAF\u00c9\nDOS\n");
  EXPECT_EQ(sqliteRows(db,
                       "SELECT ID, B, S, US, BORN, AT, UL, SR, R, AMOUNT, typeof(AMOUNT), \"PR\u00c9NOM\", CODE, TAG, "
                       "\"ADDR.CITY\", \"ADDR.ZIP\", SCORES_1, SCORES_2, SCORES_3, NOTES, hex(PIC), hex(DOC) "
                       "FROM \"CAF\u00c9\" ORDER BY rowid"),
            "1|255|-12|65000|1850-07-04|13:45:30.25|4000000000|1.5|0.1|-12345.67|real|Zo\u00e9|A,1|t\"q|Besan\u00e7on|"
            "25|1|-2|3|Line one\r\nLine \"two\"|0001FF2041|0010626C6F62\n"
            "2|0|0|0||00:00:00.00|0|-0.25|1.0e+300|0.05|real|adam|||||0|0|0|||\n"
            "3|0|0|0|2024-02-29|23:59:59.99|0|0.0|0.0|9999999.99|real|ADAM|B||||0|0|0|caf\u00e9||\n");
  EXPECT_EQ(sqliteRows(db, "SELECT * FROM DOS ORDER BY rowid"), "M\u00fcller|Gr\u00fc\u00dfe\n\u2554\u2550\u2557|\u03b1\n");
  // Each key becomes an index named table_key; only K_CODE is partial, and both K_CODE and K_ID
  // are unique.
  EXPECT_EQ(sqliteRows(db, "SELECT name, \"unique\", partial FROM pragma_index_list('CAF\u00c9') ORDER BY name"),
            "CAF\u00c9_K_ADDR|0|0\nCAF\u00c9_K_BORN|0|0\nCAF\u00c9_K_CODE|1|1\nCAF\u00c9_K_ID|1|0\nCAF\u00c9_K_NAME|0|0\n");
  // Rows with key set are the index's key columns; desc is 1 for the descending BORN.
  EXPECT_EQ(sqliteRows(db, "SELECT name, desc, coll FROM pragma_index_xinfo('CAF\u00c9_K_BORN') WHERE key"),
            "BORN|1|BINARY\nID|0|BINARY\n");
  EXPECT_EQ(sqliteRows(db, "SELECT coll FROM pragma_index_xinfo('CAF\u00c9_K_NAME') WHERE key"), "NOCASE\n");
}

TEST_F(KstExport, ToSqliteStopsAtATableTheDatabaseHas) {
  const std::string db = dir_->file("twice.db");
  // The first export creates DOS with its two rows.
  ASSERT_EQ(kst({"to-sqlite", *fixture_, db, "dos"}).exitCode, 0);
  const ProcessResult again = kst({"to-sqlite", *fixture_, db, "dos"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.err, "kst: DOS: create table: table \"DOS\" already exists\n");
  // The refused second run leaves the table with its original 2 rows.
  EXPECT_EQ(sqliteRows(db, "SELECT count(*) FROM DOS"), "2\n");
}

}  // namespace
}  // namespace kestrand

// kst create and import: a table made from its own JSON definition and filled from its
// own export exports the same again (CSV and JSON lines, every field type, the OEM
// table); an import that fails at any record keeps nothing; definitions that are not
// one are refused with the place of the mistake.
#include <gtest/gtest.h>

#include <sstream>

#include "app/kst/json_reader.h"
#include "app/kst/kst.h"
#include "app/kst/kst_fixture.h"
#include "platform/fault_seam.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace kestrand {
namespace {

using testing_support::ScopedEnvironment;

using testing_support::KstRun;

// Runs kst in this process, returning its exit code, standard output and error output.
KstRun kst(const std::vector<std::string>& args) { return testing_support::runKstInProcess(args); }

// The name in UTF-8, as kst is addressed, while the file stores it in Windows-1252.
const std::string kCafe = "CAF\u00c9";

class KstImport : public ::testing::Test {
 protected:
  // Every test gets a fresh fixture.kst in its own temporary directory.
  void SetUp() override { path_ = testing_support::makeKstFixture(dir_.path().string()); }
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string file = dir_.file(name);
    testing_support::writeBytes(file, bytes);
    return file;
  }
  // EXPECT rather than ASSERT, so a failed export still returns its output for the comparisons.
  std::string exported(const std::string& path, const std::string& table, const std::string& format,
                       const std::string& bytes = "base64") {
    const KstRun run = kst({"export", path, table, "--format", format, "--bytes", bytes});
    EXPECT_EQ(run.code, 0) << run.err;
    return run.out;
  }

  // Unsets KST_PASSWORD for the whole test. It is declared before dir_, so it is set before the
  // fixture is made and restored after the directory is removed.
  ScopedEnvironment noPassword_{"KST_PASSWORD", std::nullopt};
  testing_support::TempDir dir_;
  std::string path_;
};

TEST_F(KstImport, ATableMadeFromItsDefinitionAndExportExportsTheSame) {
  const std::string copy = dir_.file("copy.kst");
  for (const std::string& table : {kCafe, std::string("DOS")}) {
    const KstRun schema = kst({"schema", path_, table, "--as", "json"});
    ASSERT_EQ(schema.code, 0) << schema.err;
    const std::string definition = write("def.json", schema.out);
    // Bytes as base64, and in the form PostgreSQL reads.
    struct Source {
      std::string format, bytes, suffix;
    };
    // Three copies per table in copy.kst: CSV and JSON lines with base64 bytes, and CSV with hex
    // bytes.
    const Source sources[] = {{"csv", "base64", "_CSV"}, {"jsonl", "base64", "_JSONL"}, {"csv", "hex", "_HEX"}};
    for (const auto& [format, bytes, suffix] : sources) {
      const std::string name = table + suffix;
      const KstRun created = kst({"create", copy, name, "--definition", definition});
      ASSERT_EQ(created.code, 0) << created.err;
      const std::string data = write("data." + format, exported(path_, table, format, bytes));
      const KstRun imported = kst({"import", copy, name, data});
      EXPECT_EQ(imported.code, 0) << table << " " << format << ": " << imported.err;
      // Both exports use the default base64, whatever form the import used.
      for (const char* check : {"csv", "json"}) {
        EXPECT_TRUE(exported(copy, name, check) == exported(path_, table, check)) << name << " " << check;
      }
      // The same definition, keys included, under the new name.
      std::string expected = schema.out;
      // Replaces only the first occurrence. For example, the DOS definition becomes one for
      // DOS_HEX.
      expected.replace(expected.find(table), table.size(), name);
      EXPECT_TRUE(kst({"schema", copy, name, "--as", "json"}).out == expected) << name;
    }
  }
  // Checks the whole copy after all six tables are made and filled.
  EXPECT_EQ(kst({"check", copy}).code, 0);
}

TEST_F(KstImport, AFailingRecordKeepsNothingOfTheImport) {
  // Names 10 of the columns. Those left out must come in as zero or empty, as the JSON lines check
  // further down shows.
  const std::string header =
      "ID,B,BORN,AT,AMOUNT,PR\u00c9NOM,CODE,SCORES_2,NOTES,DOC\n";
  struct Case {
    const char* what;
    std::string data;
    std::string err;
  };
  const std::string file = dir_.file("rows.csv");
  const std::vector<Case> cases = {
      {"a duplicate of the unique key", header + "7,1,,,,x,C7,,caf\u00e9,AAE=\n1,2,,,,y,C8,,,\n",
       "kst: " + file + ": line 3: Creates Duplicate Key (error 40); nothing imported\n"},
      {"a duplicate within the import", header + "7,1,,,,x,C7,,,\n8,1,,,,y,C7,,,\n",
       "kst: " + file + ": line 3: Creates Duplicate Key (error 40); nothing imported\n"},
      {"a BYTE out of range", header + "7,1,,,,x,,,,\n8,300,,,,y,,,,\n",
       "kst: " + file + ": line 3: B: not a whole number from 0 to 255; nothing imported\n"},
      {"an invalid date", header + "7,1,2023-02-29,,,x,,,,\n", "kst: " + file + ": line 2: BORN: not a valid date; nothing imported\n"},
      {"a time", header + "7,1,,25:00:00.00,,x,,,,\n", "kst: " + file + ": line 2: AT: not a time HH:MM:SS.cc; nothing imported\n"},
      {"too many places", header + "7,1,,,1.234,x,,,,\n", "kst: " + file + ": line 2: AMOUNT: more than 2 decimal places; nothing imported\n"},
      {"too many digits", header + "7,1,,,12345678.9,x,,,,\n",
       "kst: " + file + ": line 2: AMOUNT: more digits than the field holds (9); nothing imported\n"},
      {"a long string", header + "7,1,,,,\"a,b\nc\",x23456789012345,,,\n8,1,,,,y,,,,\n",
       "kst: " + file + ": line 2: CODE: longer than the 6 characters the field holds; nothing imported\n"},
      {"a character the set lacks", header + "7,1,,,,\u6f22,,,,\n",
       "kst: " + file + ": line 2: PR\u00c9NOM: holds a character Windows-1252 cannot hold; nothing imported\n"},
      {"a BLOB that is not base64", header + "7,1,,,,x,,,,abc\n", "kst: " + file + ": line 2: DOC: not base64; nothing imported\n"},
      {"a short line", header + "7,1\n", "kst: " + file + ": line 2: 2 fields where the header names 10; nothing imported\n"},
      {"an open quote", header + "7,1,,,,\"x\n", "kst: " + file + ": line 2: a quoted field is not closed; nothing imported\n"},
      {"an unknown column", "ID,COLOUR\n7,red\n", "kst: " + file + ": line 1: the table has no column COLOUR; nothing imported\n"},
  };
  // Every failed import must leave exactly this export.
  const std::string before = exported(path_, kCafe, "csv");
  for (const Case& c : cases) {
    write("rows.csv", c.data);
    const KstRun run = kst({"import", path_, kCafe, file});
    EXPECT_EQ(run.code, 1) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(exported(path_, kCafe, "csv"), before) << c.what;
  }
  EXPECT_EQ(kst({"check", path_}).code, 0);

  // JSON lines: the line of the object that failed.
  const std::string lines = write("rows.jsonl",
                                  "{\"ID\": 7, \"SCORES\": [1, 2, 3], \"ADDR.CITY\": \"Dijon\"}\n\n"
                                  "{\"ID\": 8, \"SCORES\": [1, 2]}\n");
  const KstRun json = kst({"import", path_, kCafe, lines});
  EXPECT_EQ(json.code, 1);
  EXPECT_EQ(json.err, "kst: " + lines + ": line 3: SCORES: must be an array of 3 elements; nothing imported\n");
  EXPECT_EQ(exported(path_, kCafe, "csv"), before);

  // And the rows that are right go in, keys kept (a byte order mark before the header
  // is no part of it).
  write("rows.csv", "\xEF\xBB\xBF" + header + "7,1,2023-02-28,,1.5,Yves,C7,9,caf\u00e9,AAE=\n");
  ASSERT_EQ(kst({"import", path_, kCafe, file}).code, 0);
  // The fixture's 3 records plus the imported one.
  EXPECT_EQ(kst({"count", path_, kCafe}).out, "4\n");
  const std::string byName = exported(path_, kCafe, "jsonl");
  // SCORES_2 filled the second element with 9, and 1.5 is stored with the field's two places as
  // "1.50".
  EXPECT_NE(byName.find("\"ID\": 7, \"B\": 1, \"S\": 0, \"US\": 0, \"BORN\": \"2023-02-28\", \"AT\": \"00:00:00.00\", "
                        "\"UL\": 0, \"SR\": 0, \"R\": 0, \"AMOUNT\": \"1.50\", \"PR\u00c9NOM\": \"Yves\", \"CODE\": \"C7\", "
                        "\"TAG\": \"\", \"ADDR.CITY\": \"\", \"ADDR.ZIP\": \"\", \"SCORES\": [0, 9, 0], "
                        "\"NOTES\": \"caf\u00e9\", \"PIC\": \"\", \"DOC\": \"AAE=\"}"),
            std::string::npos)
      << byName;
  EXPECT_EQ(kst({"check", path_}).code, 0);
}

TEST_F(KstImport, OemStringsGoInAsCodePage437) {
  const std::string file = write("dos.csv", "NAME,TXT\n\u2554\u03b1,\u00df\u2500\n\u00e9,\u00a4\n");
  const KstRun run = kst({"import", path_, "DOS", file});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "kst: " + file + ": line 3: TXT: holds a character code page 437 cannot hold; nothing imported\n");
  write("dos.csv", "NAME,TXT\n\u2554\u03b1,\u00df\u2500\n");
  ASSERT_EQ(kst({"import", path_, "DOS", file}).code, 0);
  // Reads back as the same UTF-8, ending in CRLF.
  EXPECT_TRUE(exported(path_, "DOS", "csv").ends_with("\u2554\u03b1,\u00df\u2500\r\n"));
}

TEST_F(KstImport, DefinitionsThatAreNotOneAreRefused) {
  const std::string schema = kst({"schema", path_, "DOS", "--as", "json"}).out;
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = schema;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string def = dir_.file("def.json");
  const std::string target = dir_.file("new.kst");
  struct Case {
    std::string text;
    std::string err;
  };
  // Syntax errors give a line and column, and layout errors a path such as fields[0].type. The
  // 100000 brackets are refused at the 257th.
  const Case cases[] = {
      {"{\n  \"fields\": [1,]\n}", "line 2, column 16: unexpected character"},
      {"", "line 1, column 1: unexpected end of the text"},
      {"[]", "the definition must be a JSON object"},
      {"{\"a\": \"\xC3\"}", "line 1, column 8: not UTF-8"},
      {std::string(100000, '['), "line 1, column 257: nested too deeply"},
      {replaced("\"STRING\"", "\"TEXT\""), "fields[0].type: no field type TEXT"},
      {replaced("\"size\": 8", "\"size\": -8"), "fields[0].size: must be a whole number from 0 to 4294967295"},
      {replaced("\"length\": 8", "\"length\": 9"), "fields[0].length: must be the element's size"},
      {replaced("\"keys\": []", "\"keys\": [{\"label\": \"K\", \"components\": [{\"field\": 2}]}]"),
       "keys[0].components[0].field: must be a whole number from 0 to 1"},
  };
  for (const Case& c : cases) {
    testing_support::writeBytes(def, c.text);
    const KstRun run = kst({"create", target, "T", "--definition", def});
    EXPECT_EQ(run.code, 1) << c.err;
    EXPECT_EQ(run.err, "kst: " + def + ": not a table definition: " + c.err + "\n");
  }
  // No refused definition leaves a file behind.
  EXPECT_FALSE(std::filesystem::exists(target));

  // A layout the driver refuses: a field past the record's end.
  testing_support::writeBytes(def, replaced("\"recordLength\": 8", "\"recordLength\": 4"));
  const KstRun refused = kst({"create", target, "T", "--definition", def});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("kst: " + target + ": T: "), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("(error 47)"), std::string::npos) << refused.err;

  // An existing table is never replaced.
  testing_support::writeBytes(def, schema);
  // The lowercase name matches the stored DOS, which the message names, and the table keeps its 2
  // records.
  const KstRun exists = kst({"create", path_, "dos", "--definition", def});
  EXPECT_EQ(exists.code, 1);
  EXPECT_EQ(exists.err, "kst: " + path_ + ": a table DOS exists already\n");
  EXPECT_EQ(kst({"count", path_, "DOS"}).out, "2\n");
  // Without --definition the exit code is 2, not the 1 of the other failures.
  EXPECT_EQ(kst({"create", target, "T"}).code, 2);
  const KstRun unread = kst({"create", target, "T", "--definition", dir_.file("none.json")});
  EXPECT_EQ(unread.code, 1);
  EXPECT_EQ(unread.err, "kst: cannot read the definition " + dir_.file("none.json") + "\n");
}

TEST_F(KstImport, AFailingWriteKeepsNothing) {
  const std::string data = write("rows.csv", "ID,PR\u00c9NOM\n7,x\n8,y\n");
  // The DOS definition builds table T in fresh.kst.
  const std::string definition = write("def.json", kst({"schema", path_, "DOS", "--as", "json"}).out);
  const std::string before = exported(path_, kCafe, "csv");
  const std::string fresh = dir_.file("fresh.kst");
  const std::vector<std::vector<std::string>> commands = {{"import", path_, kCafe, data},
                                                          {"create", fresh, "T", "--definition", definition}};
  for (const std::vector<std::string>& args : commands) {
    const KstRun failed = testing_support::runKstWithFailingWrites(args);
    EXPECT_EQ(failed.code, 1) << args[0];
    EXPECT_NE(failed.err.find("(error "), std::string::npos) << args[0] << ": " << failed.err;
  }
  EXPECT_EQ(exported(path_, kCafe, "csv"), before);
  // The failed create left no table T that count could read.
  EXPECT_NE(kst({"count", fresh, "T"}).code, 0);
  EXPECT_EQ(kst({"check", path_}).code, 0);
}

TEST(JsonReader, ReadsValuesAndEscapes) {
  kst::JsonError error;
  const std::optional<kst::JsonValue> value =
      kst::readJson(" {\"a\": [1, -2.5e3, true, null], \"b\": \"x\\u00e9\\ud83d\\ude00\\n\"} ", error);
  ASSERT_TRUE(value) << error.describe();
  ASSERT_EQ(value->find("a")->items.size(), 4u);
  // A number keeps the text it was written with.
  EXPECT_EQ(value->find("a")->items[1].text, "-2.5e3");
  EXPECT_EQ(value->find("b")->text, "x\u00e9\U0001F600\n");
  // A lone surrogate, a leading zero, a trailing dot, a raw control character, a missing colon, a
  // cut literal, an unknown escape and two values must all be refused.
  for (const char* bad : {"\"\\ud83d\"", "01", "1.", "\"\x01\"", "{\"a\" 1}", "tru", "\"\\q\"", "1 2"}) {
    EXPECT_FALSE(kst::readJson(bad, error)) << bad;
  }
}

}  // namespace
}  // namespace kestrand

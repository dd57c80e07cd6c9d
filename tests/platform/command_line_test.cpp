/*
 * Tests commandLineFromArguments, which joins arguments into one line and quotes only those the
 * parameter tokeniser would otherwise split. CommandParameters then parses that line, and every
 * argument must come back as exactly one numbered parameter, with program names of any form
 * ignored. Bare commas still separate parameters, while a quoted argument keeps its commas.
 * programPath must give the absolute path of the running executable.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/command_parameter.h"

namespace kestrand::platform {
namespace {

TEST(CommandLine, QuotesOnlyWhatTheTokeniserWouldSplit) {
  struct Case {
    std::vector<std::string> arguments;
    std::string line;
  };
  // As the cases show, plain words, commas and non-ASCII bytes stay bare, while spaces, slashes,
  // tabs and control characters cause quoting. Embedded quotes are doubled, an empty argument
  // becomes a quoted space, and no arguments give an empty line.
  const Case cases[] = {
      {{"prunex", "shop.kst", "orders"}, "prunex shop.kst orders"},
      {{"prunex", "my shop.kst", "orders"}, "prunex \"my shop.kst\" orders"},
      {{"/usr/bin/prunex", "/data/shop.kst"}, "\"/usr/bin/prunex\" \"/data/shop.kst\""},
      {{"prunex", "a,b", "say \"hi\""}, "prunex a,b \"say \"\"hi\"\"\""},
      {{"prunex", "", "B\xC3\xBC" "cher"}, "prunex \" \" B\xC3\xBC" "cher"},
      {{"prunex", "tab\there", "x\x01y"}, "prunex \"tab\there\" \"x\x01y\""},
      {{"prunex", "\"", "\"\"x"}, "prunex \"\" \"\"\"\"\"x\""},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(commandLineFromArguments(c.arguments), c.line);
}

TEST(CommandLine, EveryArgumentArrivesAsOneParameter) {
  std::vector<std::string> arguments = {
      "my prog", "/data/my shop.kst", "a/b", "/t", "x y,z", "\"", "\"\"", "\"a", "a\"b\"", "\"/\"", "",
      "B\xC3\xBC" "cher", "tab\tand\nline", "  padded  ", "ctl\x01" "char", "-flag=1",
  };
  // Program names with spaces, quotes or nothing at all must not shift the numbering of the
  // parameters after them.
  for (const char* program : {"my prog", "\"", "a\"b c", "", "/usr/bin/prunex"}) {
    arguments[0] = program;
    runtime::CommandParameters parameters(commandLineFromArguments(arguments), "");
    for (std::size_t i = 1; i < arguments.size(); ++i) {
      std::string expected = arguments[i].empty() ? " " : arguments[i];  // clips to empty
      EXPECT_EQ(parameters.commandParameter(std::to_string(i)), expected) << program << ", argument " << i;
    }
    // Asking for the number one past the last argument gives an empty string.
    EXPECT_EQ(parameters.commandParameter(std::to_string(arguments.size())), "");
  }
}

TEST(CommandLine, ACommaSeparatesParametersAsItAlwaysDid) {
  // A comma inside a quoted argument (a space makes it quoted) is kept; a bare one splits.
  runtime::CommandParameters parameters(commandLineFromArguments({"prunex", "data.kst,customers", "pw"}), "");
  EXPECT_EQ(parameters.commandParameter("1"), "data.kst");
  EXPECT_EQ(parameters.commandParameter("2"), "customers");
  EXPECT_EQ(parameters.commandParameter("3"), "pw");
}

TEST(CommandLine, ACommaIsTextInAnArgumentThatIsQuoted) {
  // A slash, white space or a double quote quotes an argument, commas and all.
  struct Case {
    std::string argument;
    std::string first;
    std::string second;
  };
  // Only the last case has nothing that forces quoting, so only that one is split at its comma.
  const Case cases[] = {
      {"/data/q1,q2/shop.kst", "/data/q1,q2/shop.kst", ""},
      {"/data/shop.kst,orders", "/data/shop.kst,orders", ""},
      {"my shop.kst,orders", "my shop.kst,orders", ""},
      {"shop.kst,orders", "shop.kst", "orders"},
  };
  for (const Case& c : cases) {
    runtime::CommandParameters parameters(commandLineFromArguments({"prunex", c.argument}), "");
    EXPECT_EQ(parameters.commandParameter("1"), c.first) << c.argument;
    EXPECT_EQ(parameters.commandParameter("2"), c.second) << c.argument;
  }
}

TEST(CommandLine, ProgramPathIsTheRunningExecutable) {
  std::string path = programPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  // programPath must name the same file as /proc/self/exe and not a copy or a link that only looks
  // alike.
  EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe"));
}

}  // namespace
}  // namespace kestrand::platform

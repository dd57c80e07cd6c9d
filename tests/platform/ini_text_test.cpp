/*
 * Checks iniValue, which looks up one key in one named section of INI-style text and returns no
 * value when the key is not in that section. The first test is a table of cases, each with a
 * label, a text and the expected optional value, run through one loop in which SCOPED_TRACE names
 * the case that failed. The second test puts very long lines and every byte value before the keys
 * and checks that the lookup still finds them.
 */
#include "platform/ini_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kestrand::platform {
namespace {

using namespace std::string_literals;

// One lookup case. A std::nullopt value means the key was not found, which differs from an empty
// string, meaning the key was found with an empty value.
struct IniCase {
  const char* what;
  std::string text;
  std::optional<std::string> value;  // of Profile in XRKESTRAND
};

TEST(IniTextTest, FindsTheValueOfAKeyInItsSection) {
  // The cases with an embedded NUL use the s suffix so that the std::string keeps the bytes after
  // the NUL. In "\0002", the octal escape \000 is followed by the digit 2.
  const IniCase cases[] = {
      {"plain", "[XRKESTRAND]\nProfile=1\n", "1"},
      {"CR LF line ends", "[XRKESTRAND]\r\nProfile=1\r\nDetails=1\r\n", "1"},
      {"no line end on the last line", "[XRKESTRAND]\nProfile=7", "7"},
      {"names in any case, blanks around", "  [ xrkestrand ]  \n\t profile \t=\t 2  \n", "2"},
      {"quotes around the value go", "[XRKESTRAND]\nProfile=\" 3 \"\n", " 3 "},
      {"a lone quote stays", "[XRKESTRAND]\nProfile=\"3\n", "\"3"},
      {"empty value", "[XRKESTRAND]\nProfile=\n", ""},
      {"the value keeps its own '='", "[XRKESTRAND]\nProfile=a=b\n", "a=b"},
      {"another section's key", "[OTHER]\nProfile=1\n[XRKESTRAND]\nDetails=1\n", std::nullopt},
      {"keys before any section", "Profile=1\n[XRKESTRAND]\n", std::nullopt},
      {"missing section", "[OTHER]\nProfile=1\n", std::nullopt},
      {"the first key wins", "[XRKESTRAND]\nProfile=1\nProfile=2\n", "1"},
      {"only the first section counts", "[XRKESTRAND]\nDetails=1\n[XRKESTRAND]\nProfile=2\n", std::nullopt},
      {"a comment is no key", "[XRKESTRAND]\n;Profile=1\nProfile=4\n", "4"},
      {"a line without '=' is passed over", "[XRKESTRAND]\nProfile\nProfile=5\n", "5"},
      {"a key that only begins alike", "[XRKESTRAND]\nProfiles=1\nProfile=6\n", "6"},
      {"a NUL ends the value", "[XRKESTRAND]\nProfile=1\0002\n"s, "1"},
      {"a NUL in a key's name", "[XRKESTRAND]\nPro\0file=1\nProfile=8\n"s, "8"},
      {"an unclosed section line opens nothing", "[XRKESTRAND\nProfile=1\n", std::nullopt},
      {"empty text", "", std::nullopt},
  };
  for (const IniCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(iniValue(c.text, "XRKESTRAND", "Profile"), c.value);
  }
}

TEST(IniTextTest, LongLinesAndBinaryNoiseAreHarmless) {
  // The text is a 100000-byte line before any section, then the section with a 70000-byte
  // TraceFile value, then all 256 byte values (whose own line ends split them), then Profile on a
  // last line with no line end.
  std::string text(100000, 'x');
  text += "\n[XRKESTRAND]\nTraceFile=" + std::string(70000, 'L') + "\n";
  for (int b = 0; b < 256; ++b) text += static_cast<char>(b);
  text += "\nProfile=1";
  EXPECT_EQ(iniValue(text, "XRKESTRAND", "TraceFile"), std::string(70000, 'L'));
  // Profile is still found in XRKESTRAND, so none of the noise lines opened another section.
  EXPECT_EQ(iniValue(text, "XRKESTRAND", "Profile"), "1");
}

}  // namespace
}  // namespace kestrand::platform

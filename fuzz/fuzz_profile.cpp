// The profile reader: an INI text of any bytes. The first input line names the
// section and key looked up (split at its first '/'), the rest is the profile.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ini_text.h"
#include "platform/user_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace kestrand::platform;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t lineEnd = input.find('\n');
  const std::string_view query = input.substr(0, lineEnd);
  const std::string_view text = lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);
  const std::size_t slash = query.find('/');
  const std::string_view section = query.substr(0, slash);
  const std::string_view key = slash == std::string_view::npos ? std::string_view("Profile") : query.substr(slash + 1);
  if (std::optional<std::string> value = iniValue(text, section, key)) (void)profileNumber(*value);
  const UserProfile profile{std::string(text)};
  (void)profile.integer("XRKESTRAND", "Details", 0);
  (void)profile.text("XRKESTRAND", "TraceFile");
  (void)profileNumber(query);
  return 0;
}

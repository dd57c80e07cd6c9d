// The user profile: per-user settings by section and key. On this platform it is an
// INI file: $KESTRAND_PROFILE when that is set, else $XDG_CONFIG_HOME/kestrand/profile.ini,
// else ~/.config/kestrand/profile.ini. A missing or unreadable profile holds nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestrand::platform {

// Where the profile is looked for now (the environment is read on every call).
std::string userProfilePath();

// The number a profile text gives: its leading decimal number (blanks and a sign
// allowed before it, reading ends at the first non-digit, 0 without digits), wrapping
// as a 32-bit number does.
int32_t profileNumber(std::string_view text);

// The profile's contents as read at one moment.
class UserProfile {
 public:
  // The profile as it is now: empty when missing, unreadable or no regular file.
  static UserProfile read();
  explicit UserProfile(std::string text) : text_(std::move(text)) {}

  // A text of the profile, or none when it has no such key.
  std::optional<std::string> text(std::string_view section, std::string_view key) const;
  // A number of the profile (profileNumber); `fallback` when the key is missing.
  int32_t integer(std::string_view section, std::string_view key, int32_t fallback) const;

 private:
  std::string text_;
};

}  // namespace kestrand::platform

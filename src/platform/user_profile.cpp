/*
 * Finds and reads the per-user INI profile and answers lookups from it. userProfilePath picks a
 * path from the environment on each call; profileText opens that path without blocking, accepts
 * only a regular file and keeps at most kMaxProfileBytes. UserProfile::read captures that text
 * once, and text and integer parse it through iniValue on every lookup. profileNumber turns a
 * value into a 32-bit integer that wraps.
 */
#include "platform/user_profile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/ini_text.h"

namespace kestrand::platform {

namespace {

// A profile is a few lines; reading stops here, so that a name given for some huge
// file or device costs nothing.
constexpr std::size_t kMaxProfileBytes = 1 << 20;

// An unset variable and one set to the empty string both give an empty result, and callers treat
// the two alike.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// The password database is consulted only when $HOME is unset or empty; the result is empty when
// neither source gives a directory.
std::string homeDirectory() {
  std::string home = environment("HOME");
  if (!home.empty()) return home;
  const passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? std::string(entry->pw_dir) : std::string();
}

// Closes the descriptor on every return path of profileText, including the early return after a
// failed fstat or a rejected file type.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The profile's text; empty when it cannot be read or is no regular file (a FIFO
// would block, a device never end).
std::string profileText() {
  const std::string path = userProfilePath();
  if (path.empty()) return {};
  // O_NONBLOCK keeps the open itself from hanging on a FIFO, and O_NOCTTY keeps a terminal from
  // becoming the controlling terminal.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  std::string text;
  char chunk[4096];
  // The limit is checked before each read, so the text can overrun by up to one chunk: 1048570
  // bytes plus a 4096-byte chunk gives 1052666, which is then cut back to 1048576.
  while (text.size() < kMaxProfileBytes) {
    ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // Both end of file and a read error end the loop, keeping whatever was read so far.
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  if (text.size() > kMaxProfileBytes) text.resize(kMaxProfileBytes);
  return text;
}

}  // namespace

std::string userProfilePath() {
  std::string explicitPath = environment("KESTRAND_PROFILE");
  if (!explicitPath.empty()) return explicitPath;
  std::string config = environment("XDG_CONFIG_HOME");
  // An unset XDG_CONFIG_HOME and a relative one both fall back to $HOME/.config.
  if (config.empty() || config.front() != '/') {  // a relative one is to be ignored
    std::string home = homeDirectory();
    if (home.empty()) return {};
    config = home + "/.config";
  }
  return config + "/kestrand/profile.ini";
}

// The file is read only here; later lookups on this object never see changes to the file.
UserProfile UserProfile::read() { return UserProfile(profileText()); }

std::optional<std::string> UserProfile::text(std::string_view section, std::string_view key) const {
  return iniValue(text_, section, key);
}

int32_t profileNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  // Only one sign is consumed; a second sign or a blank after it stops parsing with the value 0.
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  uint32_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10u + static_cast<uint32_t>(text[at] - '0');
  }
  // Unsigned arithmetic makes overflow wrap: "4294967297" gives 1, and "-5" becomes 0xFFFFFFFB,
  // which the cast turns into -5.
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

int32_t UserProfile::integer(std::string_view section, std::string_view key, int32_t fallback) const {
  std::optional<std::string> value = text(section, key);
  // A key that is present but holds no digits gives 0, not `fallback`.
  return value ? profileNumber(*value) : fallback;
}

}  // namespace kestrand::platform

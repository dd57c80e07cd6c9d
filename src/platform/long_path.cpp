#include "platform/long_path.h"

#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/windows_1252.h"

namespace kestrand::platform {

namespace {
namespace fs = std::filesystem;

std::vector<std::string> splitComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > pos) parts.emplace_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return parts;
}

// Upper case within Windows-1252, the set the names were given in.
unsigned char upper1252(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
  switch (c) {
    case 0x9A: return 0x8A;  // s caron
    case 0x9C: return 0x8C;  // oe
    case 0x9E: return 0x8E;  // z caron
    case 0xFF: return 0x9F;  // y diaeresis
    default: return c;
  }
}

unsigned char upperAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 0x20) : c; }

// Two names brought to one letter case: through Windows-1252 when both convert to it,
// else byte by byte with ASCII letters only (so unlike texts never fold together).
struct FoldedPair {
  std::string first;
  std::string second;
};

FoldedPair foldBoth(std::string_view a, std::string_view b) {
  std::optional<std::string> a1252 = utf8To1252(a);
  std::optional<std::string> b1252 = utf8To1252(b);
  const bool viaAnsi = a1252 && b1252;
  FoldedPair folded{viaAnsi ? *a1252 : std::string(a), viaAnsi ? *b1252 : std::string(b)};
  for (std::string* text : {&folded.first, &folded.second}) {
    for (char& c : *text) {
      auto byte = static_cast<unsigned char>(c);
      c = static_cast<char>(viaAnsi ? upper1252(byte) : upperAscii(byte));
    }
  }
  return folded;
}

// "*" matches any run of characters, "?" any one character.
bool wildcardMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starP = std::string_view::npos;  // the last "*" seen, to retry from
  std::size_t starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The stored name that a component which does not exist under its own spelling
// stands for: its only case-insensitive match, or for a wildcard its only matching
// name. A wildcard that matches several names is ambiguous and stands for none.
struct StoredName {
  std::optional<std::string> name;
  bool ambiguous = false;
};

// An open directory listing. The system's own, not std::filesystem's iterator: the
// library's iterator allocates inside functions that may not throw, so running out of
// memory while listing would end the process.
class DirectoryListing {
 public:
  explicit DirectoryListing(const std::string& directory) : dir_(::opendir(directory.c_str())) {}
  ~DirectoryListing() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;

  // The next name other than "." and "..", or null at the end (or when it cannot be read).
  const char* next() {
    while (dir_ != nullptr) {
      const dirent* entry = ::readdir(dir_);
      if (entry == nullptr) return nullptr;
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) return entry->d_name;
    }
    return nullptr;
  }

 private:
  DIR* dir_;
};

StoredName storedName(const std::string& directory, const std::string& component) {
  const bool wildcard = component.find_first_of("*?") != std::string::npos;
  std::optional<std::string> found;
  int matches = 0;
  DirectoryListing listing(directory);
  while (const char* entry = listing.next()) {
    std::string name = entry;
    FoldedPair folded = foldBoth(component, name);
    if (wildcard ? wildcardMatch(folded.first, folded.second) : folded.first == folded.second) {
      ++matches;
      found = std::move(name);
    }
  }
  if (matches != 1) return {std::nullopt, wildcard && matches > 1};
  return {std::move(found), false};
}

// The directory `path` ("" is the root) reaches, every symbolic link in it followed;
// none when it reaches no directory.
std::optional<std::string> physicalDirectory(const std::string& path) {
  std::error_code ec;
  fs::path real = fs::canonical(path.empty() ? "/" : path, ec);
  if (ec || !fs::is_directory(real, ec)) return std::nullopt;
  return real.string();
}

// An absolute path rebuilt component by component: "." and empty components are
// dropped, and ".." goes to the parent of the directory the path before it reaches,
// as the system goes there: after a symbolic link, the parent of the link's target.
// With `spell`, a component that does not exist as given takes its stored name
// (storedName). Once a component cannot be followed (missing, or a ".." after
// something that is no directory) it and the rest stay as given: the system will
// refuse them. A trailing "/" stays.
LongPath walkPath(std::string_view absolutePath, bool spell) {
  std::string result;  // "" is the root
  bool following = true;
  bool ambiguous = false;
  for (const std::string& part : splitComponents(absolutePath)) {
    if (part == ".") continue;
    if (!following) {
      result += "/" + part;
    } else if (part == "..") {
      std::optional<std::string> directory = physicalDirectory(result);
      if (directory) {
        result = directory->substr(0, directory->find_last_of('/'));  // "/" gives the root
      } else {
        following = false;
        result += "/..";
      }
    } else {
      std::string candidate = result + "/" + part;
      if (spell && !exists(candidate)) {
        StoredName stored = storedName(result.empty() ? "/" : result, part);
        if (stored.name) {
          candidate = result + "/" + *stored.name;
        } else {
          following = false;
          ambiguous = stored.ambiguous;
        }
      }
      result = std::move(candidate);
    }
  }
  const bool trailingSlash = absolutePath.size() > 1 && absolutePath.back() == '/';
  if (result.empty() || trailingSlash) result += "/";
  return {std::move(result), ambiguous};
}
}  // namespace

std::string normalPath(std::string_view absolutePath) { return walkPath(absolutePath, false).path; }

std::optional<std::string> fullPath(std::string_view path) {
  std::string absolute;
  if (path.empty() || path.front() != '/') {
    std::error_code ec;
    fs::path current = fs::current_path(ec);
    if (ec) return std::nullopt;
    absolute = current.string() + "/";
  }
  absolute += path;
  if (path.empty()) absolute.pop_back();  // the current directory itself, no trailing "/"
  std::string result = normalPath(absolute);
  if (result.size() > kMaxFullPath) return std::nullopt;
  return result;
}

LongPath resolveLongPath(std::string_view path) {
  std::optional<std::string> full = fullPath(path);
  if (!full) return {std::string(path), false};
  return walkPath(*full, true);
}

std::string longPath(std::string_view path) { return resolveLongPath(path).path; }

}  // namespace kestrand::platform

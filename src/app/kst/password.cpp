#include "app/kst/password.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <termios.h>
#include <unistd.h>

#include "app/kst/text_utf8.h"
#include "tables/table_name.h"

namespace kestrand::kst {

namespace {

// Reads one line from the terminal with echo off; echo comes back whatever happens.
// Echo goes off before the prompt shows, so nothing typed after it is ever echoed.
std::string promptWithoutEcho(const std::string& prompt) {
  termios saved{};
  const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= tcflag_t(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::cerr << prompt << std::flush;
  std::string line;
  std::getline(std::cin, line);
  if (terminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  std::cerr << "\n";
  return line;
}

void dropLineEnd(std::string& line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

}  // namespace

bool looksEncrypted(const std::string& path) {
  std::string completed;
  if (completeFilePath(path, kDataFileExtension, completed) != 0) return false;
  std::ifstream in(resolveDataFilePath(completed), std::ios::binary);
  char header[18] = {};
  if (!in.read(header, sizeof header)) return false;
  return std::memcmp(header + 14, "kEsT", 4) != 0;
}

bool passwordFor(const Options& options, const std::string& path, std::string& password, std::string& error) {
  password.clear();
  // A file whose header reads in clear takes no password: one given anyway (in the
  // environment for other files, say) would only make it unreadable.
  const bool encrypted = looksEncrypted(path);
  std::string typed;
  if (std::optional<std::string> file = options.value("password-file")) {
    std::ifstream in(*file, std::ios::binary);
    if (!in) {
      error = "cannot read the password file " + *file;
      return false;
    }
    std::getline(in, typed);
    dropLineEnd(typed);
  } else if (const char* env = std::getenv("KST_PASSWORD")) {
    typed = env;
  } else if (encrypted && ::isatty(STDIN_FILENO)) {
    typed = promptWithoutEcho("Password for " + path + ": ");
  }
  if (!encrypted) return true;
  if (!typedName(typed, password)) {
    error = "the password holds a character the data file's character set (Windows-1252) cannot hold";
    return false;
  }
  return true;
}

}  // namespace kestrand::kst

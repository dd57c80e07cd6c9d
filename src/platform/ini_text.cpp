/*
 * Finds one INI value in a single pass over the text: nextLine cuts the lines, sectionName spots
 * headers, and key lines inside the requested section are split at their first '=' and cleaned by
 * valueOf.
 */
#include "platform/ini_text.h"

namespace kestrand::platform {

namespace {

// Only spaces and tabs count as blanks; a trailing CR is removed by nextLine instead.
bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

// The next line of `text` from `at` on, without its line end; `at` moves past it.
std::string_view nextLine(std::string_view text, std::size_t& at) {
  std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) end = text.size();
  std::string_view line = text.substr(at, end - at);
  // At the last line, at jumps to the text's end so the caller's loop stops; a text ending in a
  // newline yields no empty final line.
  at = end < text.size() ? end + 1 : text.size();
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The section a "[name]" line opens, or none for any other line.
std::optional<std::string_view> sectionName(std::string_view line) {
  line = trimmed(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  // A '[' line with no ']' is not a header and is treated as an ordinary line; text after ']' is
  // ignored, so "[ a ] x" opens section "a".
  std::size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return trimmed(line.substr(1, close - 1));
}

std::string valueOf(std::string_view raw) {
  std::size_t nul = raw.find('\0');
  if (nul != std::string_view::npos) raw = raw.substr(0, nul);
  raw = trimmed(raw);
  // Unquoting needs at least two characters with the same quote at both ends: "'x'" gives x, while
  // a lone quote or "\"x'" stays as it is.
  if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front()) {
    raw = raw.substr(1, raw.size() - 2);
  }
  return std::string(raw);
}

}  // namespace

std::optional<std::string> iniValue(std::string_view text, std::string_view section, std::string_view key) {
  bool inSection = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::string_view line = nextLine(text, at);
    if (std::optional<std::string_view> name = sectionName(line)) {
      if (inSection) return std::nullopt;  // only the first section of that name counts
      inSection = sameName(*name, section);
      continue;
    }
    if (!inSection) continue;
    std::string_view content = trimmed(line);
    if (content.empty() || content.front() == ';') continue;
    std::size_t equals = content.find('=');
    if (equals == std::string_view::npos) continue;
    // The key ends at the first '=', so the value may itself hold '=': "a=b=c" gives "b=c" for key
    // a.
    if (sameName(trimmed(content.substr(0, equals)), key)) return valueOf(content.substr(equals + 1));
  }
  return std::nullopt;
}

}  // namespace kestrand::platform

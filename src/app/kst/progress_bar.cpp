/*
 * Builds and draws the one-line progress display. progressLine turns ProgressFigures into text: a
 * percentage, the record count and rate, and the time left or taken, then fits a bar and the label
 * into the width. ProgressBar keeps those figures, the start time and the last redraw time; tick
 * and percent redraw only once 200 ms have passed since the last draw. finish draws the finished
 * line, ends it with a newline and stops all later drawing. A clock passed in replaces the steady
 * clock.
 */
#include "app/kst/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <vector>

namespace kestrand::kst {

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(200);
constexpr std::size_t kWidestBar = 30;
constexpr std::size_t kNarrowestBar = 10;

// Columns a UTF-8 text takes: one per character.
std::size_t columns(const std::string& text) {
  std::size_t n = 0;
  // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx), so "É", two bytes, counts one.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// The last `keep` characters of a UTF-8 text.
std::string lastCharacters(const std::string& text, std::size_t keep) {
  std::size_t at = text.size();
  // Walks back counting lead bytes and stops on the keep-th one, so the cut never splits a
  // character.
  for (std::size_t kept = 0; at > 0 && kept < keep;) {
    --at;
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) ++kept;
  }
  return text.substr(at);
}

std::string printed(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string rateText(double perSecond) {
  // Also catches NaN, which fails >= 0.
  if (!(perSecond >= 0) || !std::isfinite(perSecond)) return "?/s";
  if (perSecond < 999.5) return printed("%.0f/s", perSecond);
  const char* units[] = {"k", "M", "G"};
  double value = perSecond / 1000;
  std::size_t unit = 0;
  // Scales at 999.5 rather than 1000 so a value never prints as "1000k"; G is the last unit.
  while (value >= 999.5 && unit + 1 < std::size(units)) {
    value /= 1000;
    ++unit;
  }
  // The thresholds stop rounding from adding a digit: 12345/s gives 12.345, then "%.1f", then
  // "12.3k/s".
  const char* format = value < 9.995 ? "%.2f" : value < 99.95 ? "%.1f" : "%.0f";
  return printed(format, value) + units[unit] + "/s";
}

std::string durationText(double seconds) {
  // Negative seconds show as "0:00"; 3723 gives "1:02:03".
  const auto whole = static_cast<uint64_t>(std::max(0.0, std::floor(seconds)));
  char text[48];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02u:%02u", static_cast<unsigned long long>(whole / 3600),
                  unsigned(whole / 60 % 60), unsigned(whole % 60));
  } else {
    std::snprintf(text, sizeof text, "%u:%02u", unsigned(whole / 60), unsigned(whole % 60));
  }
  return text;
}

std::string progressLine(const ProgressFigures& f, std::size_t width) {
  std::optional<double> share = f.fraction;
  // A total of 0 counts as all done instead of dividing by zero.
  if (!share && f.total) share = *f.total == 0 ? 1.0 : double(f.done) / double(*f.total);
  if (share) share = std::clamp(*share, 0.0, 1.0);
  if (f.finished) share = 1.0;  // whatever was known of the share, it is all done

  std::vector<std::string> parts;
  if (share) {
    std::string percent = std::to_string(int(std::floor(*share * 100)));
    // Pads the percentage to three columns: 45 becomes " 45%".
    parts.push_back(std::string(3 - std::min<std::size_t>(3, percent.size()), ' ') + percent + "%");
  }
  if (!f.percentOnly) {
    parts.push_back(std::to_string(f.done) + (f.total ? "/" + std::to_string(*f.total) : "") + " records");
    if (f.seconds > 0) parts.push_back(rateText(double(f.done) / f.seconds));
  }
  if (f.finished) {
    parts.push_back("in " + durationText(f.seconds));
  } else if (share && *share > 0 && *share < 1 && f.seconds >= 0.5) {
    parts.push_back(durationText(f.seconds * (1 - *share) / *share) + " left");
  } else if (!share) {
    // With no share known, the elapsed time is shown instead.
    parts.push_back(durationText(f.seconds));
  }
  std::string tail;
  for (const std::string& part : parts) tail += (tail.empty() ? "" : "  ") + part;

  // One column stays free: a line that fills the terminal's last column wraps on some.
  const std::size_t room = width > 1 ? width - 1 : 0;
  std::string what = f.what;
  std::string bar;
  if (share) {
    // Example: "CAFÉ" is 4 columns and the tail 40; at width 80, room is 79, used is 48, and inner
    // is min(30, 31) = 30.
    const std::size_t used = columns(what) + 1 + 2 + 1 + columns(tail);  // "WHAT [BAR] TAIL"
    const std::size_t inner = room > used ? std::min(kWidestBar, room - used) : 0;
    // A bar narrower than 10 columns is dropped entirely.
    if (inner >= kNarrowestBar) {
      const auto filled = static_cast<std::size_t>(std::floor(*share * double(inner)));
      bar = "[" + std::string(filled, '#') + std::string(inner - filled, '.') + "] ";
    }
  }
  if (columns(what) + 1 + columns(bar) + columns(tail) > room) {
    const std::size_t left = room > columns(bar) + columns(tail) + 1 ? room - columns(bar) - columns(tail) - 1 : 0;
    // Keeps the end of `what` after "..."; with 3 or fewer columns left, `what` goes.
    what = left > 3 ? "..." + lastCharacters(what, left - 3) : "";
  }
  std::string line = what.empty() ? bar + tail : what + " " + bar + tail;
  // The last resort keeps the end of the line.
  if (columns(line) > room) line = lastCharacters(line, room);
  return line;
}

ProgressBar::ProgressBar(std::ostream& err, bool shown, std::string what, std::size_t width, Clock clock)
    : err_(err), shown_(shown), width_(width), clock_(std::move(clock)) {
  figures_.what = std::move(what);
  if (shown_) start_ = last_ = now();
}

ProgressBar::~ProgressBar() {
  if (drawn_ && !ended_) err_ << "\n" << std::flush;
}

std::chrono::steady_clock::time_point ProgressBar::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

bool ProgressBar::due() { return shown_ && !ended_ && now() - last_ >= kRedrawEvery; }

void ProgressBar::draw(uint64_t done, std::optional<double> fraction) {
  if (!shown_ || ended_) return;
  last_ = now();
  figures_.done = done;
  // A fraction once given stays for later draws that pass none.
  if (fraction) figures_.fraction = fraction;
  figures_.seconds = std::chrono::duration<double>(last_ - start_).count();
  // \033[K: what a longer line drawn before left on the right goes.
  err_ << "\r" << progressLine(figures_, width_) << "\033[K" << std::flush;
  drawn_ = true;
}

void ProgressBar::clear() {
  if (!drawn_ || ended_) return;
  err_ << "\r\033[K" << std::flush;
  // With drawn_ false, the destructor adds no newline.
  drawn_ = false;
}

void ProgressBar::finish(uint64_t done) {
  if (!shown_ || ended_) return;
  figures_.finished = true;
  // Draws at once, whether or not a redraw is due.
  draw(done, std::nullopt);
  err_ << "\n" << std::flush;
  ended_ = true;
}

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

std::size_t terminalColumns() {
  winsize size{};
  // Falls back to 80 when the ioctl fails or reports 0 columns.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace kestrand::kst

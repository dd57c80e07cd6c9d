// The progress of kst's long work (export, to-sqlite, import, pack, build) on standard
// error, when that is a terminal: one line redrawn in place with \r, at most five times
// a second, ended with a newline when the work ends. What it shows:
//   CAFÉ [########........]  45%  45000/100000 records  12.3k/s  0:04 left
// the bar and the time left when the share done is known (from a total, or given), the
// count and rate of records, and when the work ends how long it took. For a key build
// the driver tells a percentage only: then the bar, the percentage and the times.
// Nothing is written, and almost nothing done, when it is not shown.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace kestrand::kst {

// What one line of the bar shows.
struct ProgressFigures {
  std::string what;                // the table, or the step
  uint64_t done = 0;               // records done
  std::optional<uint64_t> total;   // records in all, when known
  std::optional<double> fraction;  // the share of the work done, when not done / total
  bool percentOnly = false;        // no records to count: the bar and the times alone
  double seconds = 0;              // since the work began
  bool finished = false;           // the last line: how long it took, not what is left
};

// The line (without \r), at most `width` columns wide: the bar is dropped first, then
// the start of `what`, when the columns do not hold everything.
std::string progressLine(const ProgressFigures& figures, std::size_t width);
// "950/s", "12.3k/s", "4.56M/s".
std::string rateText(double perSecond);
// "0:07", "12:34", "1:02:03".
std::string durationText(double seconds);

class ProgressBar {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Shown only when `shown` (standard error is a terminal); `width` the terminal's
  // columns.
  ProgressBar(std::ostream& err, bool shown, std::string what, std::size_t width, Clock clock = {});
  ~ProgressBar();  // ends a line still open
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  bool shown() const { return shown_; }
  void setTotal(uint64_t total) { figures_.total = total; }
  void percentOnly() { figures_.percentOnly = true; }

  // `done` records so far: redrawn when a redraw is due.
  void tick(uint64_t done) {
    if (shown_ && (++calls_ & 63) == 0 && due()) draw(done, std::nullopt);
  }
  // Whether a redraw is due (for callers that work out a share done only then).
  bool due();
  void draw(uint64_t done, std::optional<double> fraction);
  // The driver's percentage of a key build.
  void percent(unsigned value) {
    if (shown_ && due()) draw(0, value / 100.0);
  }
  // Takes the line away, so that a message can be written; the next draw brings it back.
  void clear();
  // The last line, with a newline.
  void finish(uint64_t done);

 private:
  std::chrono::steady_clock::time_point now() const;

  std::ostream& err_;
  bool shown_;
  std::size_t width_;
  Clock clock_;
  ProgressFigures figures_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
  uint64_t calls_ = 0;
  bool drawn_ = false;  // a line is on the screen, not yet ended
  bool ended_ = false;
};

// Whether standard error is a terminal, and its width in columns (80 when unknown).
bool standardErrorIsTerminal();
std::size_t terminalColumns();

}  // namespace kestrand::kst

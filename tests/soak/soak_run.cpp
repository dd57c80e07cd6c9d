/*
 * Holds what every soak role shares. A role counts named events and faults, and retries the
 * driver's busy answers a bounded number of times with a random pause. It writes its counts to a
 * stats file by writing a temporary file and renaming it, and turns its fault count into the
 * process exit code.
 */
#include "soak/soak_run.h"

#include <cstdio>
#include <fstream>
#include <thread>

#include "filelayer/error_codes.h"

namespace kestrand::soak {

bool isBusyAnswer(ErrorCode answer) {
  return answer == err::kAccessDenied || answer == err::kFileIsAlreadyLocked ||
         answer == err::kRecordNotAvailable || answer == err::kRecordIsAlreadyHeld ||
         answer == err::kSharingViolation;
}

// An empty statsName falls back to the role's name. The seed mixes the run's seed with seedOffset,
// so roles and incarnations draw different sequences.
Role::Role(const Settings& s, std::string n, uint32_t seedOffset, std::string statsName)
    : settings(s),
      name(std::move(n)),
      statsName_(statsName.empty() ? name : std::move(statsName)),
      deadline_(s.end),
      rng_(s.seed * 7919u + seedOffset) {}

void Role::fault(const std::string& what) {
  ++faults_;
  std::fprintf(stderr, "soak: %s: FAULT: %s\n", name.c_str(), what.c_str());
  saveCounts();
}

ErrorCode Role::withRetry(const std::function<ErrorCode()>& attempt) {
  ErrorCode answer = attempt();
  // The first call counts as try 1, so attempt runs at most kAttempts times in all.
  for (int tries = 1; isBusyAnswer(answer) && tries < kAttempts; ++tries) {
    count("retries");
    // Pauses between 500 and 2499 microseconds, since random(2000) yields 0 to 1999.
    std::this_thread::sleep_for(std::chrono::microseconds(500 + random(2000)));
    answer = attempt();
  }
  if (isBusyAnswer(answer)) count("gave up");
  return answer;
}

void Role::saveCounts() {
  // Written whole beside and then renamed, so that a kill never leaves half a file.
  const std::string path = settings.statsOf(statsName_);
  {
    std::ofstream out(path + ".new");
    for (const auto& [what, n] : counts_) out << what << '\t' << n << '\n';
    out << "faults\t" << faults_ << '\n';
  }
  // rename replaces an existing stats file, so a reader sees either the old counts or the new
  // ones.
  std::rename((path + ".new").c_str(), path.c_str());
}

int Role::finish() {
  saveCounts();
  // A single fault is enough to make the exit code 1.
  return faults_ == 0 ? 0 : 1;
}

}  // namespace kestrand::soak

// The memory a piece of work takes, from the kernel's count of this process's resident
// pages: the peak is set back to what is resident now, the work runs, and what the peak
// reached above that is the work's (in MB). Linux only, as the benchmarks are.
#pragma once

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace kestrand::bench {

// A field of /proc/self/status, in kB.
inline double statusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::stod(line.substr(n + 1));
  return 0;
}

class PeakMemory {
 public:
  // Starts a measurement: memory the allocator holds free goes back to the system (so
  // that the work cannot hide in pages resident from earlier work), and the peak is set
  // back to the resident size.
  PeakMemory() {
    ::malloc_trim(0);
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", refs);
      std::fclose(refs);
    }
    start_ = statusKilobytes("VmRSS");
  }
  // What the peak reached above the start, in MB.
  double aboveStartMb() const { return (statusKilobytes("VmHWM") - start_) / 1024.0; }
  // The peak itself, in MB.
  static double peakMb() { return statusKilobytes("VmHWM") / 1024.0; }

 private:
  double start_ = 0;
};

}  // namespace kestrand::bench

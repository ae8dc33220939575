#pragma once
// The process's peak resident size, for benchmarks that report memory.

#include <sys/resource.h>

inline double PeakMegaBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024; // kilobytes on Linux
}

#pragma once
// The process's peak resident size, for benchmarks that report memory.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

inline double PeakMegaBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024; // kilobytes on Linux
}

// The resident size now, in megabytes.
inline double ResidentMegaBytes() {
  long pages = 0, resident = 0;
  if (std::FILE *f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// A line of /proc/self/status in megabytes ("VmRSS", "VmHWM"), -1 when
// it cannot be read.
inline double StatusMegaBytes(const char *field) {
  double kb = -1;
  if (std::FILE *f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
        kb = std::atof(line + n + 1);
        break;
      }
    std::fclose(f);
  }
  return kb < 0 ? -1 : kb / 1024;
}

// What work adds at its peak to the resident size of the process that runs
// it: the work runs in a child of its own, which gives back what the
// process had freed and sets its peak back to its size before the work (so
// that neither the peaks of the benchmarks before it nor memory they left
// free hide it), and which reports its peak less that size. Negative when
// it cannot be measured.
inline double AddedPeakMegaBytes(const std::function<void()> &work) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    // What the process freed before goes back to the system first: the work
    // would otherwise reuse it without growing.
    malloc_trim(0);
    double added = -1;
    if (std::FILE *clear = std::fopen("/proc/self/clear_refs", "w")) {
      const bool reset = std::fputs("5", clear) >= 0;
      std::fclose(clear);
      const double before = StatusMegaBytes("VmRSS");
      work();
      if (reset && before >= 0) added = StatusMegaBytes("VmHWM") - before;
    }
    const bool written = write(fds[1], &added, sizeof added) == ssize_t(sizeof added);
    _exit(written ? 0 : 1);
  }
  close(fds[1]);
  double added = -1;
  if (child < 0 || read(fds[0], &added, sizeof added) != ssize_t(sizeof added)) added = -1;
  close(fds[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  return added;
}

// What work leaves behind in the resident size of the process that runs it
// (in a child of its own, as above): its size after the work, with what it
// freed given back, less its size before (-1 as well when it cannot be
// measured).
inline double AddedResidentMegaBytes(const std::function<void()> &work) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    malloc_trim(0);
    const double before = StatusMegaBytes("VmRSS");
    work();
    malloc_trim(0);
    const double after = StatusMegaBytes("VmRSS");
    const double added = before >= 0 && after >= 0 ? after - before : -1;
    const bool written = write(fds[1], &added, sizeof added) == ssize_t(sizeof added);
    _exit(written ? 0 : 1);
  }
  close(fds[1]);
  double added = -1;
  if (child < 0 || read(fds[0], &added, sizeof added) != ssize_t(sizeof added)) added = -1;
  close(fds[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  return added;
}

// The two above measured in this process, for work that needs threads a
// forked child lacks (the image library converts and scales large pictures
// on a pool of threads, which a child of a fork waits on for ever): what
// this process freed is given back and its peak set back to its size
// first, as the child does.
inline double AddedPeakMegaBytesHere(const std::function<void()> &work) {
  malloc_trim(0);
  std::FILE *clear = std::fopen("/proc/self/clear_refs", "w");
  if (!clear) return -1;
  const bool reset = std::fputs("5", clear) >= 0;
  std::fclose(clear);
  const double before = StatusMegaBytes("VmRSS");
  work();
  return reset && before >= 0 ? StatusMegaBytes("VmHWM") - before : -1;
}

inline double AddedResidentMegaBytesHere(const std::function<void()> &work) {
  malloc_trim(0);
  const double before = StatusMegaBytes("VmRSS");
  work();
  malloc_trim(0);
  const double after = StatusMegaBytes("VmRSS");
  return before >= 0 && after >= 0 ? after - before : -1;
}

#pragma once
// Every clock that program logic depends on is reached through this
// interface, so that tests can run in virtual time.

#include <cstdint>

namespace platform {

class Clock {
public:
  virtual ~Clock() = default;
  // Milliseconds since the system started; wraps at 2^32 like the
  // platform's tick counter.
  virtual uint32_t TickCount() const = 0;
  // Milliseconds since 1970-01-01 00:00 UTC.
  virtual int64_t UtcMs() const = 0;
  // Offset of local time from UTC, in seconds, at the given instant
  // (so that every stamp is converted with its own zone offset).
  virtual int32_t UtcOffsetSeconds(int64_t utcMs) const = 0;
  // Monotonic elapsed time in nanoseconds, for measuring intervals.
  virtual int64_t MonotonicNs() const = 0;

  int64_t LocalMs() const {
    const int64_t u = UtcMs();
    return u + int64_t(UtcOffsetSeconds(u)) * 1000;
  }
};

// The real clock of this machine.
Clock &SystemClock();

// The clock every component uses; the system clock unless a test installed
// another one. Passing nullptr restores the system clock.
Clock &ActiveClock();
void SetActiveClock(Clock *clock);

} // namespace platform

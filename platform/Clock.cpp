/*
 * Reads the machine's monotonic and real-time clocks and lets another Clock take their place
 * through one atomic pointer, where null means the real clock.
 */
#include "platform/Clock.h"

#include <atomic>
#include <ctime>
#include <time.h>

namespace platform {
namespace {

class RealClock final : public Clock {
public:
  uint32_t TickCount() const override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    // Wraps after 2^32 ms, about 49.7 days, so intervals need unsigned 32-bit subtraction.
    return uint32_t(ms); // wraps like the platform counter
  }
  int64_t UtcMs() const override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }
  int32_t UtcOffsetSeconds(int64_t utcMs) const override {
    // Rounds down before 1970 too: -1 ms gives second -1, where plain division would give 0.
    time_t t = time_t(utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000);
    tm local{};
    localtime_r(&t, &local);
    return int32_t(local.tm_gmtoff);
  }
  int64_t MonotonicNs() const override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }
};

RealClock realClock;
std::atomic<Clock *> activeClock{nullptr};

} // namespace

Clock &SystemClock() { return realClock; }

Clock &ActiveClock() {
  Clock *c = activeClock.load(std::memory_order_acquire);
  return c ? *c : realClock;
}

void SetActiveClock(Clock *clock) { activeClock.store(clock, std::memory_order_release); }

} // namespace platform
